/*
 * Converts UTF-8 text to GBK with iconv, putting '?' in place of each character that cannot be
 * converted, and compares received camera text with a string in either encoding. When iconv cannot
 * open the conversion, the UTF-8 text comes back unchanged.
 */
#include "testbed/camsim/CAnsiText.h"

#include <iconv.h>

#include <cerrno>

namespace vm::camsim {

std::string CAnsiText::FromUtf8(std::string_view utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == iconv_t(-1)) return std::string(utf8);
    // Twice the input plus a little leaves room for the GBK output.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // A return other than -1 means all the input was converted.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1)) break;
        // Other errors, such as a full output buffer, stop the conversion and keep what was
        // written so far.
        if (errno != EILSEQ && errno != EINVAL) break;
        // Skip one whole UTF-8 character and write '?' in its place.
        std::size_t skip = 1;
        while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        in += skip;
        inLeft -= skip;
        if (outLeft == 0) break;
        *outPtr++ = '?';
        --outLeft;
    }
    iconv_close(cd);
    // Shrinks the string to the bytes actually written.
    out.resize(out.size() - outLeft);
    return out;
}

bool CAnsiText::Matches(std::string_view received, std::string_view utf8) {
    return received == utf8 || received == FromUtf8(utf8);
}

}  // namespace vm::camsim
