// playlist-tip: prints the infotip of playlist files, the text the shell
// extension hands to Explorer, so that the tip can be seen and checked without
// Explorer. Outside checks compare its output byte for byte, so it writes the
// tip exactly as composed and adds nothing of its own.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "playlist/playlist_info.h"
#include "platform/utf8.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include "platform/platform.h"
#endif

namespace {

enum ExitStatus : int {
    ExitAllTips = 0,
    ExitSomeWithoutTip = 1,
    ExitTrouble = 2,
};

constexpr char HelpText[] =
    "Usage: playlist-tip [--] FILE...\n"
    "Print the infotip that Zembrovast gives Explorer for each FILE (.m3u, .m3u8\n"
    "and .pls are read; any other file gets the tip of a playlist without entries).\n"
    "\n"
    "With one FILE its tip is written to standard output as UTF-8, byte for byte,\n"
    "with nothing added: no newline at the end, no console code-page translation.\n"
    "A file without a tip (an .m3u that cannot be opened, a .pls without entries)\n"
    "prints nothing.\n"
    "\n"
    "With several, each tip comes under a line \"==> FILE <==\", as head(1) does;\n"
    "one blank line separates the blocks (a newline first ends the tip's last\n"
    "line); a file without a tip shows its header line only. Nothing follows the\n"
    "last tip.\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this text and exit\n"
    "  --          end of options: every later argument is a file name\n"
    "\n"
    "Exit status:\n"
    "  0  every FILE had a tip\n"
    "  1  some FILE had no tip\n"
    "  2  usage error or failure to write the output (message on standard error)\n";

struct FileArgument {
    std::u16string path;  // what the tip is asked for
    std::string shown;    // the name as the header line shows it, UTF-8
};

struct CommandLine {
    std::vector<FileArgument> files;
    bool help = false;
    std::string unknownOption;  // UTF-8; set when the line is not usable
};

bool Write(std::FILE* stream, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

void Complain(const std::string& message) {
    Write(stderr, "playlist-tip: " + message + "\n");
}

CommandLine Parse(std::vector<FileArgument> arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (FileArgument& argument : arguments) {
        if (!optionsEnded && !argument.path.empty() && argument.path[0] == u'-') {
            if (argument.path == u"--") {
                optionsEnded = true;
            } else if (argument.path == u"--help" || argument.path == u"-h") {
                line.help = true;
            } else if (line.unknownOption.empty()) {
                line.unknownOption = argument.shown;
            }
            continue;
        }
        line.files.push_back(std::move(argument));
    }
    return line;
}

// The tip as UTF-8; empty when the file has none. A failure inside the core
// means no tip, as it does for the infotip object.
std::string TipOf(const FileArgument& file) {
    try {
        const CString tip = TipTextForPath(file.path.c_str());
        return platform::Utf8FromUtf16(tip.GetString(), static_cast<std::size_t>(tip.GetLength()));
    } catch (const std::exception& failure) {
        Complain(file.shown + ": no tip: " + failure.what());
    } catch (...) {
        Complain(file.shown + ": no tip: the tip failed");
    }
    return {};
}

int Run(std::vector<FileArgument> arguments) {
    const CommandLine line = Parse(std::move(arguments));
    if (!line.unknownOption.empty()) {
        Complain("unknown option '" + line.unknownOption + "' (use -- before a file name that begins with -)");
        Complain("try 'playlist-tip --help'");
        return ExitTrouble;
    }
    if (line.help) {
        return Write(stdout, HelpText) && std::fflush(stdout) == 0 ? ExitAllTips : ExitTrouble;
    }
    if (line.files.empty()) {
        Complain("no file given");
        Complain("usage: playlist-tip [--] FILE...");
        return ExitTrouble;
    }

    int status = ExitAllTips;
    bool written = true;
    if (line.files.size() == 1) {
        const std::string tip = TipOf(line.files.front());
        if (tip.empty()) status = ExitSomeWithoutTip;
        written = Write(stdout, tip);
    } else {
        bool first = true;
        bool endsWithNewline = true;
        for (const FileArgument& file : line.files) {
            std::string block;
            if (!first) block = endsWithNewline ? "\n" : "\n\n";
            first = false;
            block += "==> " + file.shown + " <==\n";
            const std::string tip = TipOf(file);
            if (tip.empty()) status = ExitSomeWithoutTip;
            block += tip;
            endsWithNewline = block.back() == '\n';
            // One write a file: its block reaches the output before the next
            // file's messages reach standard error, as it did unbuffered.
            written = Write(stdout, block) && std::fflush(stdout) == 0 && written;
        }
    }
    if (!written || std::fflush(stdout) != 0) {
        Complain("cannot write the output");
        return ExitTrouble;
    }
    return status;
}

}  // namespace

#ifdef _WIN32
// Far above any tip (a few KiB), so that a file's block goes out in one write.
constexpr std::size_t OutputBufferBytes = 64 * 1024;

// Wide arguments, so that names outside the ANSI code page reach the core
// intact; binary streams, so that the C run time neither translates line ends
// nor re-encodes the UTF-8.
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // msvcrt takes any character device (NUL, a console) for a terminal and
    // leaves standard output unbuffered, which writes a block one byte per
    // write(); with a buffer each flush is one write of the same bytes.
    std::setvbuf(stdout, nullptr, _IOFBF, OutputBufferBytes);
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::vector<FileArgument> arguments;
    for (int i = 1; i < argc; ++i) {
        FileArgument argument;
        for (const wchar_t* unit = argv[i]; *unit != 0; ++unit) argument.path += static_cast<char16_t>(*unit);
        argument.shown = platform::Utf8FromUtf16(argument.path);
        arguments.push_back(std::move(argument));
    }
    return Run(std::move(arguments));
}
#else
// Arguments are UTF-8 here; the header shows each name as it was given.
int main(int argc, char** argv) {
    std::vector<FileArgument> arguments;
    for (int i = 1; i < argc; ++i) {
        FileArgument argument;
        argument.shown = argv[i];
        const int needed = platform::MultiByteToWide(platform::CodePageUtf8, argv[i], -1, nullptr, 0);
        if (needed > 1) {
            argument.path.resize(static_cast<std::size_t>(needed));
            const int written = platform::MultiByteToWide(platform::CodePageUtf8, argv[i], -1,
                                                          argument.path.data(), needed);
            argument.path.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
        }
        arguments.push_back(std::move(argument));
    }
    return Run(std::move(arguments));
}
#endif
