#pragma once

#include <string>
#include <string_view>

#include "files/whole_file.hpp"

namespace rill {

// The one text output file of a run: buffered, every line ended with CR LF, every write
// checked. The file is whole for everyone who reads it (files::WholeFile): the text goes to a
// temporary file beside it, which Commit() renames onto the name, so readers (and other runs
// writing the same name at the same time) see the earlier file or the new one, never a mix;
// the exceptions, written in place, are listed there. A failed write (full disk, vanished
// directory) throws RunError and leaves the earlier file.
class TextOutput {
public:
    TextOutput() = default;
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;
    TextOutput(TextOutput&& other) noexcept;
    TextOutput& operator=(TextOutput&& other) noexcept;
    // Does not flush: text that was never committed is thrown away with its temporary file, so
    // the earlier file stays; a committed file is released as it is.
    ~TextOutput();

    // Starts the new content of `path`; throws RunError naming the path when it cannot be
    // created.
    void Open(const std::string& path);
    bool IsOpen() const { return file_.IsOpen(); }
    const std::string& Path() const { return path_; }

    // Text without a line end (a line may be built in pieces).
    void Write(std::string_view text);
    // Text followed by CR LF.
    void WriteLine(std::string_view text);
    void EndLine() { Write("\r\n"); }

    // Makes what was written the file at Path(). Text written afterwards is added to the end
    // of that same file (even when another run has since replaced the name).
    void Commit();
    // Commits (unless done already) and releases the file; reports a failed flush or close.
    void Close();

private:
    void Flush();
    void WriteAll(const char* data, std::size_t size);
    void Discard() noexcept;

    files::WholeFile file_;
    std::string path_;
    std::string buffer_;
};

} // namespace rill
