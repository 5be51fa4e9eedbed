// File names as sectlist prints them, in the listing and in its commands,
// and the plural of the words it counts with.
//
// A file name may hold any byte but '/' and NUL, so a name is printed with
// the bytes that would move the terminal or break a line or a field
// escaped. A command is printed only for a name that the shell can be
// given as it is: a name with a control character must be renamed, and one
// that is not UTF-8 (Shift-JIS, as Japanese systems write names) is given
// in single quotes by sectlist -c alone, whose output goes to sh and not to
// a terminal.
#ifndef SECTLIST_NAMES_H_
#define SECTLIST_NAMES_H_

/// What a name holds that the listing must escape, the worst of it.
enum class NameKind {
  kPlain,    // valid UTF-8 without control characters: printed as it is
  kNotUtf8,  // bytes that are not valid UTF-8, but no control character
  kControl,  // C0, DEL, or a C1 control U+0080 to U+009F in UTF-8
};

NameKind name_kind(const char* name);

/// Whether print_name shows a byte of |name| as \xNN.
bool name_needs_escapes(const char* name);

/// Whether |name| holds U+2028 or U+2029, the line and paragraph
/// separators, which some readers of records take for line ends.
bool has_separator(const char* name);

/// Whether the |length| bytes of |bytes| are valid UTF-8, control
/// characters allowed.
bool is_utf8(const char* bytes, int length);

/// Prints |name| on standard output: a control character and a byte that
/// is not part of valid UTF-8 as \xNN, byte by byte; every other character
/// as it is, so that a name in Japanese stays readable. The result holds no
/// TAB and no line feed.
void print_name(const char* name);

/// print_name for a field of the records of -s and -l: U+2028 and U+2029
/// are escaped too, so that no record splits.
void print_record_name(const char* name);

/// Prints |word| so that a shell reads it back as it is: bare when it holds
/// only characters that no shell treats specially, else in single quotes,
/// each ' as '\''. Every byte is printed as it is: |word| must hold no
/// control character.
void print_shell_word(const char* word);

/// The ending of a word counted |n| times: "" for one, "s" for any other
/// number.
const char* plural(int n);

#endif  // SECTLIST_NAMES_H_
