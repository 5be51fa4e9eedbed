// File names as sectlist prints them and the names of the outputs that its
// commands write.
//
// A file name may hold any byte but '/' and NUL, so a name is printed with
// the bytes that would move the terminal or break a line or a field
// escaped, and a command is printed only for a name that needs no escape:
// no shell quoting both keeps such a byte and keeps it off the terminal.
#ifndef SECTLIST_NAMES_H_
#define SECTLIST_NAMES_H_

#include <cstddef>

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

/// What the outputs are called after the image's name: sectcut's,
/// sectflat's (which slotpad reads) and slotpad's.
constexpr char kSide0Suffix[] = "-side0.bin";
constexpr char kFlatSuffix[] = ".bin";
constexpr char kSlotSuffix[] = ".p31";

/// Room for an output name: the last part of a path, which a file system
/// holds to 255 bytes, and a suffix.
constexpr std::size_t kOutputNameBytes = 512;

/// Sets |output| to the name, in the current folder, of an output made from
/// the image |image|: the image's name without its folder and without its
/// last extension, followed by |suffix|. "dir/sos.d88" and "-side0.bin"
/// give "sos-side0.bin"; a name with no extension, or whose only dot begins
/// it, is kept whole. False when the name does not fit.
bool output_name(char (&output)[kOutputNameBytes], const char* image,
                 const char* suffix);

/// The first of the |count| |images| other than images[index] one of whose
/// outputs, of any kind, has the name of one of images[index]'s: sectcut's
/// "x-side0.bin" for "x.d88" is sectflat's for "x-side0.d88". nullptr when
/// there is none. The same name given twice names one image, whose
/// commands write the same bytes.
const char* same_outputs(int index, char* const* images, int count);

/// The first of the |count| |images| that the existing file |output| is,
/// or nullptr: a command that wrote |output| would replace that image.
const char* listed_image(const char* output, char* const* images, int count);

#endif  // SECTLIST_NAMES_H_
