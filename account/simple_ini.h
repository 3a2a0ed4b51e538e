#pragma once

// The INI files hold UTF-8 bytes as they are; no wide-character conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // Debian ships the template bodies behind this switch
#include <SimpleIni.h>

#include <cstring>
#include <string>

// The whole file as the launcher writes it: the UTF-8 byte order mark, then
// SimpleIni's layout with every line ended by CR LF. Only the library's own
// line breaks become CR LF; value bytes stay as they are.
inline std::string iniFileText(const CSimpleIniA& ini) {
    class CrLfWriter : public CSimpleIniA::OutputWriter {
    public:
        explicit CrLfWriter(std::string& out) : out_(out) {}
        void Write(const char* text) override { out_ += std::strcmp(text, "\n") == 0 ? "\r\n" : text; }

    private:
        std::string& out_;
    };
    std::string out;
    CrLfWriter writer(out);
    ini.Save(writer, /*addSignature=*/true);
    return out;
}
