#pragma once

#include <QDeadlineTimer>
#include <QTest>

// Runs a fixture step and ends the test when a check in the step has failed.
#define STEP(step)                                                                                 \
    do {                                                                                           \
        step;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// Waits until the predicate holds, for at most five seconds. The QTRY macros poll in 50 ms
// steps, which adds up over a tier's hundred cases; this polls every millisecond, and the macros
// below then assert like QVERIFY and QCOMPARE.
template <typename Predicate> void waitFor(Predicate predicate)
{
    const QDeadlineTimer deadline(5000);
    while (!predicate() && !deadline.hasExpired())
        QTest::qWait(1);
}
#define WAIT_VERIFY(expr)                                                                          \
    do {                                                                                           \
        waitFor([&] { return bool(expr); });                                                       \
        QVERIFY(expr);                                                                             \
    } while (false)
#define WAIT_COMPARE(actual, expected)                                                             \
    do {                                                                                           \
        waitFor([&] { return (actual) == (expected); });                                           \
        QCOMPARE(actual, expected);                                                                \
    } while (false)
