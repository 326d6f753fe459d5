#pragma once

#include <QTest>

// Runs a fixture step and ends the test when a check in the step has failed.
#define STEP(step)                                                                                 \
    do {                                                                                           \
        step;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)
