#pragma once
// Builds one package of the account service protocol (see docs/account-protocol.md).
//
// The class lives in the global namespace: it is the library's public interface, the same names the
// account worker is written against. The buffer it hands out is the complete frame - the four
// hexadecimal length characters followed by the package - ready to be written to the socket as is.
#include <string>

class CKestrelPackageBuilder {
public:
    // Empties the message: no header, no sections, getDataLen() is 0.
    void reset();

    // Sets the header line, "<command> <resource>" for a request ("get all-dev", "HeartBeat user") or
    // "<status> <description>" for a reply ("200 OK"). `flag` is part of the interface and not
    // interpreted; callers pass 1. Returns 1, or 0 (header unchanged) when the text is missing,
    // empty, holds a control character or would make the package longer than 0xFFFF bytes.
    int setHeader(const char* header, int flag);

    // Appends one section. `name` is `nameLength` bytes of letters, digits, '-', '_' or '.';
    // `value` is `valueLength` arbitrary bytes (not terminated, may hold line breaks). Returns 1, or 0
    // (nothing appended) for a bad name, a negative length, or a package that would exceed 0xFFFF bytes.
    int addSection(const char* name, int nameLength, char* value, int valueLength);

    // The complete frame (length prefix + package); valid until the next call on this builder.
    char* getBuffer();
    // Bytes in getBuffer(); 0 while no header is set.
    int getDataLen();

private:
    void Compose();

    std::string header_;
    std::string sections_;
    std::string frame_;
    bool composed_ = false;
};
