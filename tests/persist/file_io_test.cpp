// Whole-file readers and the atomic writer against what can stand at a path: FIFOs, devices,
// directories, symbolic links, and a write that fails half-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "disk/disk_system.h"
#include "persist/battery.h"
#include "persist/file_io.h"
#include "persist/image_file.h"
#include "persist/save_state.h"
#include "persist/wav_writer.h"
#include "platform/ini_file.h"
#include "settings/doderid.h"
#include "support/test_image.h"
#include "video/palette.h"

using namespace kaplor;
using namespace kaplor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string folder() {
    const std::string dir = tempDir() + "file_io/";
    fs::create_directories(dir);
    return dir;
}

// A path in the test folder with nothing at it.
std::string freshPath(const std::string& name) {
    const std::string p = folder() + name;
    std::error_code ec;
    fs::remove_all(p, ec);
    return p;
}

std::string makeFifo(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool isFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs `read` while `fifo` has no writer; true when it came back within five seconds. A reader
// stuck on the FIFO is released (a writer opens and closes it) so that the test goes on.
bool returnsWithoutBlocking(const std::string& fifo, const std::function<void()>& read) {
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(5s) == std::future_status::ready) return true;
    while (done.wait_for(10ms) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return false;
}

// Every file written from here on is cut at `bytes` (SIGXFSZ ignored, so writes fail with EFBIG);
// the old limit comes back at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
};

}  // namespace

// Every reader of a whole file comes back at once from a FIFO (which would block the open or the
// read for ever) and reads nothing.
TEST(RegularFilesOnly, ReadersRefuseAFifoWithoutBlocking) {
    const std::string fifo = makeFifo(freshPath("reader.fifo"));
    struct Reader {
        const char* name;
        std::function<bool()> readsNothing;
    };
    const Reader readers[] = {
        {"readFileLimited",
         [&] {
             std::vector<uint8_t> out;
             return !readFileLimited(fifo, 100, out) && out.empty();
         }},
        {"openRegularFile",
         [&] {
             std::string why;
             return openRegularFile(fifo, &why) == nullptr && why == "not a regular file (a FIFO)";
         }},
        {"unreadableFileReason", [&] { return unreadableFileReason(fifo) == "not a regular file (a FIFO)"; }},
        {"parseImage",
         [&] {
             parseImage(fifo);
             const bool none = rom.kind == kImageNone;
             freeImage();
             rom.path.clear();
             return none;
         }},
        {"loadDiskBios",
         [&] {
             const bool loaded = loadDiskBios(fifo);
             diskBiosLoaded = false;
             return !loaded;
         }},
        {"readPaletteFile", [&] { return !readPaletteFile(fifo, 1); }},
        {"iniLoad", [&] { return iniLoad(fifo).lines.empty(); }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        bool nothing = false;
        EXPECT_TRUE(returnsWithoutBlocking(fifo, [&] { nothing = r.readsNothing(); }));
        EXPECT_TRUE(nothing);
    }
}

// The machine's own files: a state to load, and a battery file that is read at every reset and
// written at unload. A FIFO at either name neither blocks nor is replaced.
TEST(RegularFilesOnly, StateAndBatteryFilesThatAreFifos) {
    ImageSpec spec;
    spec.battery = true;
    ASSERT_TRUE(loadTestImage(spec, "fifo_battery.nes"));
    const std::string state = makeFifo(freshPath("state.rts"));
    bool loaded = true;
    EXPECT_TRUE(returnsWithoutBlocking(state, [&] { loaded = loadStateFromFile(state); }));
    EXPECT_FALSE(loaded);

    const std::string sav = makeFifo(savFilePath(testEmulator()));
    mem.cpu[0x6000] = 0x5A;
    EXPECT_TRUE(returnsWithoutBlocking(sav, [] { resetTestMachine(); }));
    EXPECT_EQ(mem.cpu[0x6000], 0x5A);
    writeBatteryFile(testEmulator());
    EXPECT_TRUE(isFifo(sav)) << "the battery writer replaced the FIFO";
    unloadTestImage();
    EXPECT_TRUE(isFifo(sav));
    fs::remove(sav);
}

// A symbolic link is written through: the file it names gets the new content, the link stays.
TEST(AtomicWrite, WritesThroughSymbolicLinks) {
    const std::string dir = folder();
    struct Case {
        const char* name;
        std::string linkTarget;  // what the link holds
        std::string file;        // the file that must get the content
    };
    const Case cases[] = {
        {"relative", "real_rel.bin", dir + "real_rel.bin"},
        {"absolute", dir + "real_abs.bin", dir + "real_abs.bin"},
        {"dangling (the file is created)", "created.bin", dir + "created.bin"},
        {"chain of two", "second.link", dir + "real_chain.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = freshPath("first.link");
        fs::remove(freshPath("second.link"));
        fs::remove(c.file);
        if (std::string(c.name) != "dangling (the file is created)") writeText(c.file, "old");
        if (std::string(c.name) == "chain of two") fs::create_symlink("real_chain.bin", dir + "second.link");
        fs::create_symlink(c.linkTarget, link);
        std::string why;
        ASSERT_TRUE(writeFileAtomic(link, "new", 3, WriteTarget::regularOnly, &why)) << why;
        EXPECT_TRUE(isLink(link));
        EXPECT_EQ(readText(c.file), "new");
    }
}

// A path that exists and is not a regular file is refused and left as it is; a character device
// is written in place only when the caller allows it (outputs the user named, such as /dev/null).
TEST(AtomicWrite, RefusesWhatIsNotARegularFile) {
    const std::string fifo = makeFifo(freshPath("target.fifo"));
    const std::string dir = freshPath("target.dir");
    fs::create_directories(dir);
    const std::string nullLink = freshPath("null.link");
    fs::create_symlink("/dev/null", nullLink);
    struct Case {
        std::string path;
        WriteTarget target;
        bool written;
        std::string reason;
    };
    const Case cases[] = {
        {fifo, WriteTarget::regularOnly, false, "not a regular file (a FIFO)"},
        {fifo, WriteTarget::characterDevice, false, "not a regular file (a FIFO)"},
        {dir, WriteTarget::characterDevice, false, "is a directory"},
        {nullLink, WriteTarget::regularOnly, false, "not a regular file (a device)"},
        {nullLink, WriteTarget::characterDevice, true, ""},
        {"/dev/null", WriteTarget::characterDevice, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.target == WriteTarget::regularOnly ? " regular only" : " device allowed"));
        std::string why;
        bool written = !c.written;
        EXPECT_TRUE(returnsWithoutBlocking(fifo, [&] { written = writeFileAtomic(c.path, "data", 4, c.target, &why); }));
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(why, c.reason);
    }
    EXPECT_TRUE(isFifo(fifo));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(isLink(nullLink));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(fs::directory_iterator(dir), fs::directory_iterator());
}

TEST(AtomicWrite, KeepsTheReplacedFilesPermissions) {
    const std::string path = freshPath("private.sav");
    writeText(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(writeFileAtomic(path, "new", 3));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A write that fails half-way (here: the file-size limit) leaves the good file as it was and no
// temporary file behind, whichever writer it was.
TEST(AtomicWrite, FailedWriteLeavesTheGoodFile) {
    struct Writer {
        const char* name;
        std::function<bool(const std::string&)> write;
    };
    const Writer writers[] = {
        {"writeFileAtomic", [](const std::string& p) { return writeFileAtomic(p, std::string(4096, 'x').data(), 4096); }},
        {"writeWavFile", [](const std::string& p) { return writeWavFile(p, 44100, std::vector<int16_t>(2000, 7)); }},
        {"writePaletteFile", [](const std::string& p) { return writePaletteFile(p, 7); }},
        {"iniSave",
         [](const std::string& p) {
             IniDocument doc;
             doc.lines.assign(40, "Some Key=some value");
             return iniSave(doc, p);
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string dir = freshPath("limited/");
        fs::create_directories(dir);
        const std::string path = dir + "good.file";
        writeText(path, "good");
        bool written = true;
        {
            FileSizeLimit limit(100);
            written = w.write(path);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(readText(path), "good");
        int files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
        EXPECT_EQ(files, 1) << "a temporary file was left behind";
    }
}
