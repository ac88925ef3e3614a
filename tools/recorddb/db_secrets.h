// Keeps the secrets of a connection string (a password, a token) off the
// screen: every text that comes from the database layer, the driver's and
// the driver manager's words included, passes through here first.
#pragma once

#include <string>

// `text` with each secret of `connection` (PWD=..., Password=..., and the
// like) and any "pwd=..." it spells itself put as "***".
std::string WithoutSecrets(const std::string& text, const std::string& connection);
