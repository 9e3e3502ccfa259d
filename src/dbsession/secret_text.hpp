#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rill {

// The passwords a setup line may hold, in every spelling a component could echo: the user-info
// of a postgresql:// URI and its password= and sslpassword= parameters (as written and
// percent-decoded), the values of ODBC keywords that name a password (PWD=, Password=,
// SSLPassword=...) and password= settings inside a value such as psqlODBC's pqopt={...}.
// A malformed line gives every reading a parser might have made of it.
std::vector<std::string> SecretsOf(std::string_view connectionString);

// The text with every secret, and every piece of four characters or more of one, replaced by
// "****", so that an echo of a setup line, whole or cut, never shows a password.
std::string WithoutSecrets(std::string_view text, const std::vector<std::string>& secrets);

} // namespace rill
