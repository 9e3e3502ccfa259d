#pragma once

// The values passed to the "?" markers of a compiled ODBC statement.
#include <span>
#include <string>
#include <vector>

#include "dbsession/odbc_headers.hpp"
#include "dbsession/value.hpp"

namespace rill::odbc {

// The driver reads a bound value where it is when the statement runs: the binder holds the
// values until the next Bind() and must live as long as the statement runs with them.
class ParameterBinder {
public:
    ParameterBinder() = default;
    ParameterBinder(const ParameterBinder&) = delete;
    ParameterBinder& operator=(const ParameterBinder&) = delete;

    // Binds one value (Null, Text, Integer, Number or Timestamp) to each marker of the
    // statement; a count of values other than the statement's markers is refused.
    void Bind(SQLHSTMT statement, std::span<const Value> parameters);

private:
    struct Parameter {
        SQLBIGINT integer = 0;
        SQLDOUBLE number = 0;
        std::string text;
        SQLLEN indicator = 0;
    };

    std::vector<Parameter> parameters_;
};

} // namespace rill::odbc
