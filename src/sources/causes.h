// The cause of a failed read or write, told to the user on a line of its own
// under the operation's own message.
#pragma once

#include <exception>
#include <string>

namespace tv {

// The cause as one line: the message of the file formats' errors (written
// for the user: "文件为空", "文件已加密，请先在Excel中取消密码", "没有写入权限"
// ...), a file system error in Chinese, else the error's own text.
std::string causeOf(const std::exception& error);

// Why no file can be read at path (it is missing, a folder, out of reach).
std::string pathCause(const std::string& path);

// The operation's text and, on a new line, "原因：" and the cause; the text
// alone when no cause is known.
std::string withCause(const std::string& text, const std::string& cause);

}  // namespace tv
