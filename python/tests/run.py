"""The CTest entries' runner: pytest on the files named, with CTest's skip
status (77) where cffi or pytest is missing for this interpreter, or where
every test of the run skipped; pytest's own status otherwise (5, no test
collected, fails)."""
import sys

SKIP = 77

try:
    import cffi  # noqa: F401
    import pytest
except ImportError as e:
    print(f"SKIPPED: {e.name} is not installed for {sys.executable}")
    sys.exit(SKIP)


class Outcomes:
    def __init__(self):
        self.passed = self.skipped = 0

    def pytest_runtest_logreport(self, report):
        if report.skipped:
            self.skipped += 1
        elif report.when == "call" and report.passed:
            self.passed += 1


outcomes = Outcomes()
status = pytest.main(["-p", "no:cacheprovider", "-q", "-rs", *sys.argv[1:]], plugins=[outcomes])
if status == 0 and outcomes.passed == 0 and outcomes.skipped > 0:
    print("SKIPPED: every test skipped")
    sys.exit(SKIP)
sys.exit(int(status))
