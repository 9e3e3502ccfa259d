#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbsession/secret_text.hpp"

namespace rill {
namespace {

// Setup lines in every spelling of a password, with the texts a component echoes of them
// (libpq's URI errors, psqlODBC's pqopt errors) and what is left after masking.
TEST(SecretTextTest, EveryPasswordSpellingIsMaskedInEchoedTexts) {
    struct Case {
        std::string line;
        std::string message;
        std::string masked;
    };
    const std::vector<Case> cases = {
        {"postgresql://reader:Rd_S3cr3t_5521@[::1:55437/wellspan",
         "IPv6 host address in URI: \"postgresql://reader:Rd_S3cr3t_5521@[::1:55437/wellspan\"",
         "IPv6 host address in URI: \"postgresql://reader:****@[::1:55437/wellspan\""},
        {"postgresql://reader:Rd_S3cr3t_5521%ZZ@127.0.0.1/w",
         "invalid percent-encoded token: \"Rd_S3cr3t_5521%ZZ\"",
         "invalid percent-encoded token: \"****\""},
        {"postgres://reader:Rd%5FS3cr3t@127.0.0.1/w",
         "decoded Rd_S3cr3t, written Rd%5FS3cr3t",
         "decoded ****, written ****"},
        {"postgresql://reader:pa@ss_S3cr3t_77@127.0.0.1/w",
         "could not translate host name \"ss_S3cr3t_77@127.0.0.1\" to address",
         "could not translate host name \"****@127.0.0.1\" to address"},
        {"postgresql://127.0.0.1/w?user=reader&password=Qz_S3cr3t_77&sslmode=bogus",
         "invalid sslmode value: \"bogus\" (password Qz_S3cr3t_77)",
         "invalid sslmode value: \"bogus\" (password ****)"},
        {"postgresql://127.0.0.1/w?sslpassword=Kz_S3cr3t&junk",
         R"(missing key/value separator "=" in URI query parameter: "Kz_S3cr3t&junk")",
         R"(missing key/value separator "=" in URI query parameter: "****")"},
        {"postgresql://127.0.0.1/w?password==Qz_S3cr3t", "value \"=Qz_S3cr3t\"", "value \"****\""},
        {"Driver={PostgreSQL Unicode};Server=db;UID=reader;PWD=Od_S3cr3t_9;pqopt={sslmode=x}",
         "sslmode parameter in pqopt option conflicts (Od_S3cr3t_9)",
         "sslmode parameter in pqopt option conflicts (****)"},
        {"Driver={PostgreSQL Unicode};Password={Od;S3cr}}t};Server=db",
         "echo Od;S3cr}t and Od;S3cr}}t",
         "echo **** and ****"},
        {"Driver=x;pqopt={password=Lq_S3cr3t_1 nonsense}",
         R"(missing "=" after "nonsense"; Lq_S3cr3t_1)",
         R"(missing "=" after "nonsense"; ****)"},
        {"Driver=x;pqopt={password='Lq S3cr\\'t 1' bogus=1}",
         "option \"bogus\"; Lq S3cr't 1",
         "option \"bogus\"; ****"},
        {"DSN=wellspan;SSLPassword=Kp_S3cr3t", "key Kp_S3cr3t", "key ****"},
        // Pieces of four characters or more go too; shorter ones stay.
        {"postgresql://reader:Rd_S3cr3t_5521@h/w",
         R"(host "S3cr3t_5521@h", port "Rd")",
         R"(host "****@h", port "Rd")"},
        // A text without the password is left alone.
        {"postgresql://reader:Rd_S3cr3t_5521@h/w",
         "FATAL: password authentication failed for user \"reader\"",
         "FATAL: password authentication failed for user \"reader\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WithoutSecrets(c.message, SecretsOf(c.line)), c.masked);
    }
}

TEST(SecretTextTest, LinesWithoutAPasswordHaveNoSecrets) {
    for (const std::string line : {"Driver=SQLite3;Database=/data/w.db",
                                   "postgresql://reader@db.example:5432/wellspan?sslmode=require",
                                   "DSN=wellspan;UID=reader"}) {
        EXPECT_TRUE(SecretsOf(line).empty()) << line;
    }
}

} // namespace
} // namespace rill
