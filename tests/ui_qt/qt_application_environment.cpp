/*
 * Registers QtApplicationEnvironment globally, so GoogleTest makes the QApplication before any
 * test runs.
 */
#include "qt_test_support.h"

namespace {
[[maybe_unused]] ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new halvane::test::QtApplicationEnvironment);
}  // namespace
