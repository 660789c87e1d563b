/*
 * Writes a file under a temporary name and gives it the target's name at the end. The order is
 * open, then the writes, directly or through a stream, then finish, then commit; check comes
 * before them and changes nothing on the disk. All writes share one descriptor and one remembered
 * error: after the first failure further writes are refused, and finish reports it. The temporary
 * lies in the target's own folder because a rename cannot cross file systems.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace QVT::Render
{

namespace fs = std::filesystem;

/** Forwards to the file, so that a writer may own and delete it while the
    file's own checks and its closing stay with the OutputFile. */
class OutputFile::Stream : public juce::OutputStream
{
public:
    // Only a reference is kept, so the OutputFile has to outlive each stream made from it.
    explicit Stream (OutputFile& fileToWrite) : file (fileToWrite) {}

    // Nothing is buffered in the stream itself; the flush to the disk happens once, in finish.
    void flush() override {}

    // Lets a writer go back and fill in a header once the length is known. The position belongs to
    // the shared descriptor, so it moves for direct writes as well.
    bool setPosition (juce::int64 position) override
    {
        return file.fd >= 0 && ::lseek (file.fd, (off_t) position, SEEK_SET) == (off_t) position;
    }

    juce::int64 getPosition() override
    {
        return file.fd >= 0 ? (juce::int64) ::lseek (file.fd, 0, SEEK_CUR) : 0;
    }

    bool write (const void* data, size_t numBytes) override { return file.write (data, numBytes); }

private:
    OutputFile& file;
};

OutputFile::OutputFile (juce::File file) : target (std::move (file))
{
}

OutputFile::~OutputFile()
{
    if (fd >= 0)
        ::close (fd);
    // After a commit the temporary name no longer belongs to this object and must be left alone.
    if (! isCommitted && ! temporaryPath.empty())
        ::unlink (temporaryPath.c_str());
}

std::string OutputFile::cannotWrite (const std::string& why) const
{
    return "cannot write " + target.getFullPathName().toStdString() + ": " + why;
}

std::optional<std::string> OutputFile::check (const std::vector<juce::File>& othersInUse) const
{
    const fs::path path (target.getFullPathName().toStdString());
    std::error_code error;

    if (! fs::is_directory (path.parent_path(), error))
        return cannotWrite ("the folder does not exist");

    // This looks at the link itself. A status that followed links would describe the file behind
    // it, and the test for a symbolic link below could never succeed.
    const auto status = fs::symlink_status (path, error);
    if (fs::exists (status))
    {
        if (fs::is_directory (status))
            return cannotWrite ("it is a folder");
        if (fs::is_symlink (status))
            return cannotWrite ("it is a symbolic link; name the file it points to, or a new one");
        if (! fs::is_regular_file (status))
            return cannotWrite ("it is not a regular file (a device or a pipe), which a render never replaces");
    }

    // The same file under another name, a link or a relative path included.
    const auto resolved = fs::weakly_canonical (path, error);
    for (const auto& other : othersInUse)
    {
        const fs::path otherPath (other.getFullPathName().toStdString());
        std::error_code otherError;
        // Comparing the files themselves also finds hard links, but needs both to exist. Otherwise
        // the resolved paths are compared, in which a folder/../song.wav and song.wav come out the
        // same.
        const auto isSame = fs::exists (path, error) && fs::exists (otherPath, otherError)
                                ? fs::equivalent (path, otherPath, otherError)
                                : resolved == fs::weakly_canonical (otherPath, otherError);
        if (isSame)
            return cannotWrite ("it is also " + other.getFullPathName().toStdString() + ", which the render reads or writes too");
    }

    return std::nullopt;
}

std::optional<std::string> OutputFile::open()
{
    // A short name of its own beside the target: a long target name must
    // not grow past what the file system allows.
    auto pattern = target.getParentDirectory().getChildFile (".qvt-render-XXXXXX").getFullPathName().toStdString();
    // The call replaces the X's in the string, so afterwards pattern holds the real name. It
    // creates the file for its owner alone, which is why the mode is widened next.
    fd = ::mkstemp (pattern.data());
    if (fd < 0)
        return cannotWrite (std::strerror (errno));

    ::fchmod (fd, 0644);
    temporaryPath = pattern;
    return std::nullopt;
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

bool OutputFile::write (const void* data, size_t numBytes)
{
    if (fd < 0 || failure != 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    // The system may take fewer bytes than asked for: if 1000 of 4096 are written, the next turn
    // goes on with the remaining 3096. A call interrupted by a signal is simply repeated.
    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // A result of 0 sets no errno, so a full disk is recorded to keep failure from staying
            // 0.
            failure = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        numBytes -= (size_t) written;
    }
    return true;
}

std::optional<std::string> OutputFile::finish()
{
    if (fd < 0)
        return cannotWrite ("it was never opened");

    // Some errors only show when the data is forced to the disk, so this comes before the file may
    // take its name.
    if (failure == 0 && ::fsync (fd) != 0)
        failure = errno;
    if (::close (fd) != 0 && failure == 0)
        failure = errno;
    // Cleared even when closing failed, so the destructor does not close a number that may by then
    // belong to another file.
    fd = -1;

    if (failure != 0)
        return cannotWrite (std::strerror (failure));
    return std::nullopt;
}

// Earlier failures are not looked at here, so this is called only after finish has reported
// nothing. An existing file of the target's name is replaced in one step.
std::optional<std::string> OutputFile::commit()
{
    if (::rename (temporaryPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        return cannotWrite (std::string ("renaming the finished file failed: ") + std::strerror (errno));
    isCommitted = true;
    return std::nullopt;
}

} // namespace QVT::Render
