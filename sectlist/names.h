// File names as sectlist prints them, in the listing and in its commands,
// and the plural of the words it counts with.
//
// A file name may hold any byte but '/' and NUL, so a name is printed with
// the bytes that would move the terminal or break a line or a field
// escaped, and a command is printed only for a name that needs no escape:
// no shell quoting both keeps such a byte and keeps it off the terminal.
#ifndef SECTLIST_NAMES_H_
#define SECTLIST_NAMES_H_

/// Whether print_name shows a byte of |name| as \xNN.
bool name_needs_escapes(const char* name);

/// Prints |name| on standard output: a control character (C0, DEL, or a C1
/// control U+0080 to U+009F in UTF-8) and a byte that is not part of valid
/// UTF-8 as \xNN, byte by byte; every other character as it is, so that a
/// name in Japanese stays readable. The result holds no TAB and no line
/// feed.
void print_name(const char* name);

/// Prints |word| so that a shell reads it back as it is: bare when it holds
/// only characters that no shell treats specially, else in single quotes.
/// |word| must need no escapes.
void print_shell_word(const char* word);

/// The ending of a word counted |n| times: "" for one, "s" for any other
/// number.
const char* plural(int n);

#endif  // SECTLIST_NAMES_H_
