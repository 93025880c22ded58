#include "app_core/settings_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "service/code_page.h"
#include "system/atomic_file.h"

namespace fav {
namespace {

constexpr std::int16_t kStoredTrue = -1;
constexpr std::size_t kMaxTextBytes = std::numeric_limits<std::uint16_t>::max();

class RecordWriter final {
public:
    void Unsigned(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void Boolean(bool value) { Int16(value ? kStoredTrue : 0); }
    void Int16(std::int16_t value) { Unsigned(static_cast<std::uint16_t>(value), 2); }
    void Int32(std::int32_t value) { Unsigned(static_cast<std::uint32_t>(value), 4); }
    void Single(float value) { Unsigned(std::bit_cast<std::uint32_t>(value), 4); }
    void Text(const std::string& utf8);
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

// Cuts CP949 bytes to at most `limit` without splitting a double-byte character.
std::string CutCp949(std::string bytes, std::size_t limit) {
    std::size_t end = 0;
    while (end < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[end]);
        const std::size_t width = (lead >= 0x81 && lead <= 0xFE && end + 1 < bytes.size()) ? 2 : 1;
        if (end + width > limit)
            break;
        end += width;
    }
    bytes.resize(end);
    return bytes;
}

void RecordWriter::Text(const std::string& utf8) {
    // The count has 16 bits; a longer text cannot be stored whole, and cutting
    // it keeps the rest of the record readable.
    const std::string bytes = CutCp949(Utf8ToCp949(utf8), kMaxTextBytes);
    Unsigned(bytes.size(), 2);
    out_ += bytes;
}

class RecordReader final {
public:
    explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}

    bool Boolean(bool& into) {
        std::uint64_t raw = 0;
        if (!Unsigned(raw, 2))
            return false;
        into = raw != 0;
        return true;
    }
    bool Int16(std::int16_t& into) {
        std::uint64_t raw = 0;
        if (!Unsigned(raw, 2))
            return false;
        into = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
        return true;
    }
    bool Int32(std::int32_t& into) {
        std::uint64_t raw = 0;
        if (!Unsigned(raw, 4))
            return false;
        into = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
        return true;
    }
    bool Single(float& into) {
        std::uint64_t raw = 0;
        if (!Unsigned(raw, 4))
            return false;
        into = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
        return true;
    }
    // A count that runs past the end leaves the text as it was and ends the
    // reading: what follows cannot be found any more.
    bool Text(std::string& into) {
        std::uint64_t count = 0;
        if (!Unsigned(count, 2) || count > bytes_.size() - pos_)
            return false;
        into = Cp949ToUtf8(bytes_.substr(pos_, count));
        pos_ += count;
        return true;
    }

private:
    bool Unsigned(std::uint64_t& into, std::size_t bytes) {
        if (bytes > bytes_.size() - pos_)
            return false;
        into = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            into |= std::uint64_t{static_cast<unsigned char>(bytes_[pos_ + i])} << (8 * i);
        pos_ += bytes;
        return true;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string EncodeSettings(const SettingsRecord& s) {
    RecordWriter w;
    w.Boolean(s.AutoRun);
    w.Boolean(s.AlwaysTop);
    w.Boolean(s.ExitTray);
    w.Boolean(s.LoginTray);
    w.Int32(s.AutoLogoutTime);
    w.Text(s.DefaultUrl);
    w.Boolean(s.UseAutoLogin);
    w.Text(s.SavedId);
    w.Single(s.MainWidth);
    w.Single(s.MainHeight);
    w.Single(s.MainTop);
    w.Single(s.MainLeft);
    w.Int16(s.MainWindowState);
    w.Int32(s.WindowAlpha);
    return w.Take();
}

SettingsDecodeResult DecodeSettings(std::string_view bytes, SettingsRecord& s) {
    RecordReader r(bytes);
    SettingsDecodeResult result;
    // Each step reads one field; the chain stops at the first field missing.
    const bool complete = [&] {
        auto field = [&](bool ok) {
            if (ok)
                ++result.fieldsRead;
            return ok;
        };
        return field(r.Boolean(s.AutoRun)) && field(r.Boolean(s.AlwaysTop)) &&
               field(r.Boolean(s.ExitTray)) && field(r.Boolean(s.LoginTray)) &&
               field(r.Int32(s.AutoLogoutTime)) && field(r.Text(s.DefaultUrl)) &&
               field(r.Boolean(s.UseAutoLogin)) && field(r.Text(s.SavedId)) &&
               field(r.Single(s.MainWidth)) && field(r.Single(s.MainHeight)) &&
               field(r.Single(s.MainTop)) && field(r.Single(s.MainLeft)) &&
               field(r.Int16(s.MainWindowState)) && field(r.Int32(s.WindowAlpha));
    }();
    result.complete = complete;
    if (s.WindowAlpha == 0)
        s.WindowAlpha = 255;
    return result;
}

SettingsFileResult LoadSettings(const std::filesystem::path& file, SettingsRecord& into) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) && !ec) {
        // The first start leaves an empty file, as every install always had;
        // the defaults stand either way, so a folder we cannot write to only
        // costs the later save.
        const int fd =
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
        if (fd < 0)
            return {false, "cannot create " + file.string() + ": " + std::strerror(errno)};
        ::close(fd);
        return {};
    }
    if (std::filesystem::is_directory(file, ec))
        return {false, file.string() + " is a folder"};
    // An earlier version wrote the file readable to every user of the
    // machine; the id it remembers must not stay that way until the next save.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0)
        ::chmod(file.c_str(), kPrivateFileMode);  // a failure leaves it to the next save
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {false, "cannot read " + file.string() + ": " + std::strerror(errno)};
    // The record is small; a file of more than a few texts' worth is damaged,
    // and only the record's own bytes at the front are ever looked at.
    constexpr std::size_t kMaxUsefulBytes = kSettingsBytesWithoutTexts + 2 * kMaxTextBytes;
    std::string bytes(kMaxUsefulBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        return {false, "cannot read " + file.string()};
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    DecodeSettings(bytes, into);
    return {};
}

SettingsFileResult SaveSettings(const std::filesystem::path& file, const SettingsRecord& from) {
    // The remembered user id opens every stored password of the account.
    const std::string error = WriteFileAtomically(file, EncodeSettings(from), kPrivateFileMode);
    if (!error.empty())
        return {false, error};
    return {};
}

}  // namespace fav
