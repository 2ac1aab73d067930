// libFuzzer entry for the package parser (built only with clang, see CMakeLists.txt):
//   kestrel_parser_fuzzer -max_total_time=60
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Copies the input into an exactly sized vector so out-of-bounds reads reach the sanitizer. The
// accessors run only after a successful parse, while the static helpers run on every input, the
// prefix reader only when four bytes exist.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> copy(data, data + size);
    CKestrelPackageParser parser;
    if (parser.parse(copy.data(), int(copy.size())) == 1) {
        char* text = nullptr;
        int length = 0;
        parser.getStatusDescription(&text, length);
        parser.getSectionByName("cseq", &text, length);
        parser.getIntegerSectionWithDefault("total", 0);
    }
    CKestrelPackageParser::getContentLength(copy.data(), int(copy.size()));
    if (size >= 4) CKestrelPackageParser::parseLengthPrefix(copy.data());
    return 0;
}
