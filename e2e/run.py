"""Runs every e2e/test_*.py; exit status 1 on any failure."""
import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
suite = unittest.defaultTestLoader.discover(here, pattern="test_*.py")
result = unittest.TextTestRunner(verbosity=2).run(suite)
# A skipped test here means the environment was not set up: that fails too.
sys.exit(0 if result.wasSuccessful() and not result.skipped else 1)
