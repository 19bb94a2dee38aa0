// The one translation of a caught exception into an HRESULT.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/exception_result.h"

namespace {

// Runs small callables that return an HRESULT or throw, and checks the code ResultOf makes of the
// outcome. A row pairs a callable with its expected code, and one loop runs the whole table.
struct Thrown {
    const char* name;
    std::function<HRESULT()> work;
    HRESULT expected;
};

TEST(CaughtExceptionResult, EachKindOfFailureGivesItsCode) {
    const std::vector<Thrown> cases = {
        {"nothing thrown", [] { return S_FALSE; }, S_FALSE},
        {"a failure returned", [] { return E_ACCESSDENIED; }, E_ACCESSDENIED},
        {"allocation", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"a standard failure", []() -> HRESULT { throw std::length_error("too long"); }, E_FAIL},
        {"a kit failure", []() -> HRESULT { throw CAtlException(static_cast<std::int32_t>(E_INVALIDARG)); }, E_INVALIDARG},
        // A success code carried by a failure still means failure.
        {"a kit failure carrying S_OK", []() -> HRESULT { throw CAtlException(S_OK); }, E_FAIL},
        {"a kit failure carrying S_FALSE", []() -> HRESULT { throw CAtlException(S_FALSE); }, E_FAIL},
        {"anything else", []() -> HRESULT { throw 42; }, E_FAIL},
    };
    // A returned code passes through unchanged, so a returned S_FALSE stays S_FALSE, while a
    // CAtlException carrying S_FALSE gives E_FAIL. The streamed name tells which row failed.
    for (const Thrown& thrown : cases) {
        EXPECT_EQ(ResultOf(thrown.work), thrown.expected) << thrown.name;
    }
}

}  // namespace
