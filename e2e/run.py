"""Runs every e2e/test_*.py; exit status 1 on any failure.

    python3 e2e/run.py [MODULE ...]      (or TARNVIK_E2E_ONLY="MODULE ...")

runs only the named modules (test_terminal or test_terminal.py).
"""
import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
only = sys.argv[1:] or os.environ.get("TARNVIK_E2E_ONLY", "").split()
if only:
    loader = unittest.defaultTestLoader
    suite = unittest.TestSuite(loader.loadTestsFromName(os.path.basename(name).removesuffix(".py"))
                               for name in only)
else:
    suite = unittest.defaultTestLoader.discover(here, pattern="test_*.py")
result = unittest.TextTestRunner(verbosity=2).run(suite)
# A skipped test here means the environment was not set up: that fails too.
sys.exit(0 if result.wasSuccessful() and not result.skipped else 1)
