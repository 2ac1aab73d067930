// Bounded fuzz loop over the parser: random bytes and mutations of valid packages must never crash
// it or make it read outside the given block (ASan builds see that), and whatever it accepts must
// survive a rebuild with the builder unchanged.
#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Everything the parser exposes about one package. The defaulted == compares every field, so a
// rebuilt package must match exactly. status starts at -1.
struct Parsed {
    std::string command, description;
    int status = -1;
    std::vector<std::pair<std::string, std::string>> sections;
    bool operator==(const Parsed&) const = default;
};

// Copies the package into a heap block of exactly its size, at least one byte, so ASan flags any
// read past the end. It then reads every accessor. The integer-section and content-length calls
// run only to exercise those paths, and their results are dropped.
bool ParseExact(const std::string& package, Parsed& out) {
    std::unique_ptr<char[]> copy(new char[package.size() ? package.size() : 1]);
    std::memcpy(copy.get(), package.data(), package.size());
    CKestrelPackageParser parser;
    if (!parser.parse(copy.get(), int(package.size()))) return false;
    char* text = nullptr;
    int length = 0;
    parser.getCommand(&text, length);
    out.command.assign(text, std::size_t(length));
    parser.getStatusDescription(&text, length);
    out.description.assign(text, std::size_t(length));
    out.status = parser.getStatusCode();
    for (int i = 0; i < parser.getSectionCount(); ++i) {
        char *name = nullptr, *value = nullptr;
        int nameLength = 0, valueLength = 0;
        parser.getSectionAt(i, &name, nameLength, &value, valueLength);
        out.sections.emplace_back(std::string(name, std::size_t(nameLength)), std::string(value, std::size_t(valueLength)));
    }
    // Result ignored: the call is made only to run this code path on fuzzed input.
    parser.getIntegerSectionWithDefault("cseq", 0);
    CKestrelPackageParser::getContentLength(copy.get(), int(package.size()));
    return true;
}

std::string Rebuild(const Parsed& parsed) {
    CKestrelPackageBuilder builder;
    // Command, then the description after one space when there is one. Rebuilt this way, the
    // header must parse back to the same command and description.
    const std::string header = parsed.description.empty() ? parsed.command : parsed.command + " " + parsed.description;
    // The section loop below still runs after a refused header, so EXPECT rather than ASSERT
    // records the failure and names the header.
    EXPECT_EQ(builder.setHeader(header.c_str(), 1), 1) << header;
    for (auto [name, value] : parsed.sections)
        EXPECT_EQ(builder.addSection(name.data(), int(name.size()), value.data(), int(value.size())), 1) << name;
    // Skips the four-byte length prefix at the front of the frame, leaving the bare package that
    // ParseExact takes.
    return std::string(builder.getBuffer() + 4, std::size_t(builder.getDataLen() - 4));
}

// The seeds cover a status reply with an integer section, a notification with UTF-8 text and a
// length-form value holding CR LF, a request, and a multiword status reply with no sections.
std::vector<std::string> Seeds() {
    return {
        "200 OK\r\ncseq: 3 [dev-info]\r\ntotal: 12\r\ncontent-length: 480\r\n\r\n",
        "notify alarm\r\ndevice-id: SIMCAM000001\r\ntitle: 移动侦测\r\nmessage;6: a\r\nb\r\n\r\n\r\n",
        "login user\r\nusername: demo\r\npassword: demo123\r\n\r\n",
        "409 Dev already bind\r\n\r\n",
    };
}

// One random edit: flip, overwrite with a syntax byte, insert, delete, truncate or duplicate a run.
std::string Mutate(std::string s, std::mt19937& rng) {
    // The separators, digits and line-end bytes the syntax uses, plus NUL and 0xff, so mutations
    // hit the parser's decision points.
    static const char kSyntax[] = {'\r', '\n', ':', ';', ' ', '0', '9', '\0', '\xff', 'a'};
    // pick(n) gives an index below n, and 0 for n == 0 so the modulo never divides by zero.
    auto pick = [&](std::size_t n) { return n ? std::size_t(rng() % n) : 0; };
    // Between 1 and 4 edits per input.
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // at may equal s.size(): insert and resize accept that, while the cases that index a byte
        // skip it.
        const std::size_t at = pick(s.size() + 1);
        switch (rng() % 6) {
        case 0: if (at < s.size()) s[at] = char(s[at] ^ (1u << (rng() % 8))); break;
        case 1: if (at < s.size()) s[at] = kSyntax[rng() % sizeof kSyntax]; break;
        case 2: s.insert(at, 1, kSyntax[rng() % sizeof kSyntax]); break;
        case 3: if (at < s.size()) s.erase(at, 1 + pick(8)); break;
        case 4: s.resize(at); break;
        // Duplicates a run of 1 to 16 bytes in place; substr clips the run at the end of the
        // string.
        case 5: if (at < s.size()) s.insert(at, s.substr(at, 1 + pick(16))); break;
        }
    }
    return s;
}

TEST(KestrelFuzz, MutatedAndRandomPackages) {
    // A fixed seed replays the same 30000 inputs on every run, so a failing round number
    // reproduces.
    std::mt19937 rng(20240611);
    const std::vector<std::string> seeds = Seeds();
    int accepted = 0, refused = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string input;
        // Every fourth round is 0 to 95 purely random bytes. The other rounds mutate the seeds in
        // turn.
        if (round % 4 == 0) {
            input.resize(rng() % 96);
            for (char& c : input) c = char(rng());
        } else {
            input = Mutate(seeds[std::size_t(round) % seeds.size()], rng);
        }
        Parsed parsed;
        if (!ParseExact(input, parsed)) {
            ++refused;
            continue;
        }
        ++accepted;
        Parsed again;
        // Any package the parser accepted must rebuild into one it accepts again with identical
        // fields.
        ASSERT_TRUE(ParseExact(Rebuild(parsed), again)) << "rebuilt package refused";
        ASSERT_EQ(again, parsed) << "round " << round;
    }
    // Both outcomes must have been exercised, or the loop tested nothing.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}

// A package is complete only with its final blank line, so every strict prefix, the empty one
// included, must be refused.
TEST(KestrelFuzz, EveryPrefixOfAValidPackageIsRefused) {
    for (const std::string& seed : Seeds()) {
        Parsed parsed;
        ASSERT_TRUE(ParseExact(seed, parsed)) << seed;
        for (std::size_t n = 0; n < seed.size(); ++n) EXPECT_FALSE(ParseExact(seed.substr(0, n), parsed)) << n;
    }
}

}  // namespace
