#!/usr/bin/env python3
"""scripts/sanitize-test around a small program built here with AddressSanitizer
and UBSan: a report of a process the test started fails the test even when the
test itself ended well before that process reported; a clean run keeps the
command's own exit code (a skip code too), and the reports of an earlier run of
the same test do not count again.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WRAPPER = os.path.realpath(os.path.join(HERE, "..", "sanitize-test"))

# The test program: exits with a code, or leaves a child behind that reports
# after the program itself has ended well.
PROGRAM = r"""
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (strcmp(argv[1], "exit") == 0)
        return atoi(argv[2]);
    if (strcmp(argv[1], "killed") == 0)
        raise(SIGKILL);
    if (fork() != 0)
        return 0;
    usleep(300 * 1000);
    if (strcmp(argv[1], "late-overflow") == 0) {
        volatile int* p = malloc(2 * sizeof(int));
        return p[argc + 5];
    }
    if (strcmp(argv[1], "late-undefined") == 0) {
        volatile int big = 0x7fffffff;
        return big + argc;
    }
    return 0;
}
"""


class SanitizeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="sanitize-test-")
        source = os.path.join(cls.folder, "program.c")
        with open(source, "w") as f:
            f.write(PROGRAM)
        cls.program = os.path.join(cls.folder, "program")
        subprocess.run(["cc", "-g", "-O0", "-fsanitize=address,undefined", "-fno-sanitize-recover=undefined",
                        source, "-o", cls.program], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def run_wrapped(self, reports, *arguments):
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:halt_on_error=1", UBSAN_OPTIONS="halt_on_error=1")
        done = subprocess.run([sys.executable, WRAPPER, reports, self.program, *arguments], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        return done.returncode, done.stdout

    def test_exit_code_and_reports(self):
        cases = [
            # arguments, exit code through the wrapper, text its output holds
            (("exit", "0"), 0, None),
            (("exit", "77"), 77, None),
            (("killed",), 128 + 9, None),
            (("late-overflow",), 1, "heap-buffer-overflow"),
            (("late-undefined",), 1, "signed integer overflow"),
        ]
        for arguments, code, text in cases:
            with self.subTest(arguments=arguments):
                reports = os.path.join(self.folder, "reports-" + arguments[0])
                got, output = self.run_wrapped(reports, *arguments)
                self.assertEqual(got, code, output)
                if text is None:
                    self.assertNotIn("sanitizer report", output)
                    self.assertEqual(os.listdir(reports), [])
                else:
                    self.assertIn(text, output)
                    self.assertIn("sanitizer report(s) in " + reports, output)

    def test_reports_of_an_earlier_run_do_not_count(self):
        reports = os.path.join(self.folder, "reports-again")
        self.assertEqual(self.run_wrapped(reports, "late-overflow")[0], 1)
        code, output = self.run_wrapped(reports, "exit", "0")
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main()
