#pragma once

// Every test program and the test support library include this before anything else (the
// build's test functions in cmake/Olto.cmake force it in): Qt Test's waits that name no bound of
// their own (QTRY_VERIFY, QTRY_COMPARE, …, 5 s in Qt) take the same 5 s through the suite's time
// scaling, like every bound a test names (test::realTimeBound). A sanitized build runs several
// times slower, and a wait sized for a normal build would fail there while the program is right.
#include "support/TestEnvironment.h"

#include <QtTest/qtestcase.h>

#define OLTO_TRY_DEFAULT_TIMEOUT ::olto::test::realTimeBound(5000)

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, OLTO_TRY_DEFAULT_TIMEOUT)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, OLTO_TRY_DEFAULT_TIMEOUT)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, OLTO_TRY_DEFAULT_TIMEOUT)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, OLTO_TRY_DEFAULT_TIMEOUT)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, OLTO_TRY_DEFAULT_TIMEOUT)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, OLTO_TRY_DEFAULT_TIMEOUT)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, OLTO_TRY_DEFAULT_TIMEOUT)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, OLTO_TRY_DEFAULT_TIMEOUT)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, OLTO_TRY_DEFAULT_TIMEOUT)
