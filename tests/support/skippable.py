"""Runs a test script's unittest cases and ends it with the status ctest reads.

A script whose every case was skipped (its input missing, say) did not test anything: it
exits with SKIPPED, which the tests register as their SKIP_RETURN_CODE, after printing why,
so that ctest reports it as skipped instead of passed. Otherwise the status is 0 when every
case passed and 1 when one failed.
"""
import sys
import unittest

SKIPPED = 77


class _Result(unittest.TextTestResult):
    """Notes whether any case or subtest ran to its end without being skipped."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.ran = False
        self._with_skipped_subtests = set()

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.ran = self.ran or err is None

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        # A subtest's skip still ends its test with addSuccess.
        if isinstance(test, unittest.case._SubTest):
            self._with_skipped_subtests.add(test.test_case.id())

    def addSuccess(self, test):
        super().addSuccess(test)
        self.ran = self.ran or test.id() not in self._with_skipped_subtests


def main(argv, **kwargs):
    """unittest.main with `argv`, exiting 0, 1 or SKIPPED."""
    runner = unittest.TextTestRunner(resultclass=_Result, verbosity=kwargs.pop("verbosity", 1))
    result = unittest.main(argv=argv, testRunner=runner, exit=False, **kwargs).result
    if not result.wasSuccessful():
        sys.exit(1)
    if not result.ran:
        reasons = sorted({reason for _, reason in result.skipped}) or ["no test ran"]
        print("Skipped: " + "; ".join(reasons), flush=True)
        sys.exit(SKIPPED)
    sys.exit(0)
