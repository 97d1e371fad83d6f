#!/usr/bin/env python3
"""Exits 0 when the test numbered ARGV[2] in ctest's LastTest.log (ARGV[1])
printed nothing at all: the program never started."""
import re
import sys

text = open(sys.argv[1], errors="replace").read()
# The test's block, from its "N/M Testing:" line to its output's end.
match = re.search(r"(?ms)^%s/\d+ Testing: .*?^Output:\n-+\n(.*?)<end of output>" % re.escape(sys.argv[2]), text)
sys.exit(0 if match and not match.group(1).strip() else 1)
