// The regular user accounts of the machine, from /etc/passwd.
#pragma once

#include <string>
#include <vector>

namespace kestrum::system_info {

struct User_info {
  std::string User_name;
  int User_id = 0;
};

/// Accounts with a uid from 1000 to 59999, in file order. The file is read
/// below $KESTRUM_SYSROOT when that is set. `error` is set when the file cannot
/// be opened or read (the list is then empty).
std::vector<User_info> ListUsers(std::string& error);

/// The same, from the passwd-format file at `path`.
std::vector<User_info> ListUsersIn(const std::string& path, std::string& error);

/// `text` cut at every `sep` ("a::b" gives "a", "", "b").
std::vector<std::string> split_fields(const std::string& text, char sep);

/// "[{alice 1000} {bob 1001}]", as the log shows the list.
std::string describe(const std::vector<User_info>& users);

}  // namespace kestrum::system_info
