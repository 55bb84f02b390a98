#!/usr/bin/env python3
"""The layer check run on copies of the tree: the copy as it is passes, and each
planted fault (an include going up the layers, one that climbs with "..", a top
folder the README's layout does not place) fails it with a line naming the file.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.realpath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(SOURCE_ROOT, "scripts", "folder_layers.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import folder_layers  # noqa: E402


def copy_tree(source, target):
    """The files the check reads: the root README and every C++ source file."""
    shutil.copy(os.path.join(source, "README.md"), os.path.join(target, "README.md"))
    for path in folder_layers.source_files(source):
        os.makedirs(os.path.join(target, os.path.dirname(path)), exist_ok=True)
        shutil.copy(os.path.join(source, path), os.path.join(target, path))


def run_check(root):
    done = subprocess.run([sys.executable, SCRIPT, "--root", root, "--check"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    return done.returncode, done.stdout


def append_line(root, path, line):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "a", encoding="utf-8") as f:
        f.write("\n" + line + "\n")


class PlantedFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pristine = tempfile.mkdtemp(prefix="folder-layers-")
        copy_tree(SOURCE_ROOT, cls.pristine)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pristine, ignore_errors=True)

    def planted(self, plant):
        """A copy of the pristine copy with `plant(root)` applied; removed after the test."""
        root = tempfile.mkdtemp(prefix="folder-layers-case-")
        self.addCleanup(shutil.rmtree, root, True)
        shutil.copytree(self.pristine, root, dirs_exist_ok=True)
        plant(root)
        return root

    def test_the_tree_as_it_is_passes(self):
        code, output = run_check(self.pristine)
        self.assertEqual(code, 0, output)
        self.assertIn("platform < common", output)

    def test_each_planted_fault_fails_naming_its_file(self):
        cases = [
            # A ring through three top folders (capture -> viewer, workstation -> capture
            # and viewer) that no pair of folders shows: the image model reaching up
            # into the workstation.
            ("image model includes the workstation",
             lambda root: append_line(root, "viewer/image/CImage.cpp",
                                      '#include "workstation/core/WorkstationState.h"'),
             ["viewer/ includes from workstation/, a layer above it",
              "viewer/image/CImage.cpp includes workstation/core/WorkstationState.h"]),
            ("a library below includes one above",
             lambda root: append_line(root, "intake/storage/CKelvaneCtrl.cpp",
                                      '#include "report_server/ServerSettings.h"'),
             ["intake/ includes from report_server/",
              "intake/storage/CKelvaneCtrl.cpp includes report_server/ServerSettings.h"]),
            ("a test includes from a layer above its own",
             lambda root: append_line(root, "viewer/image/tests/CImageTest.cpp",
                                      '#include "workstation/core/WorkstationState.h"'),
             ["viewer/ includes from workstation/",
              "viewer/image/tests/CImageTest.cpp includes workstation/core/WorkstationState.h"]),
            ("system code includes a stand-in",
             lambda root: append_line(root, "viewer/image/CImage.cpp", '#include "outside/wait/Waiting.h"'),
             ["system code includes from outside/", "viewer/image/CImage.cpp includes outside/wait/Waiting.h"]),
            ("platform includes from above",
             lambda root: append_line(root, "platform/core/Status.cpp",
                                      '#include "common/modality/ModalityFolderTable.h"'),
             ["platform/ includes upward", "platform/core/Status.cpp includes common/modality/ModalityFolderTable.h"]),
            ("an include climbs out of its folder",
             lambda root: append_line(root, "viewer/image/cells/CImageCell.cpp", '#include "../CImageObject.h"'),
             ['include climbs with "..": viewer/image/cells/CImageCell.cpp includes ../CImageObject.h']),
            ("a top folder the layout does not list",
             lambda root: append_line(root, "gadgets/Gadget.h", '#include "platform/core/Status.h"'),
             ["no place in the layers: gadgets/"]),
        ]
        for name, plant, expected in cases:
            with self.subTest(name):
                code, output = run_check(self.planted(plant))
                self.assertEqual(code, 1, output)
                for line in expected:
                    self.assertIn(line, output)

    def test_tests_may_drive_the_stand_ins(self):
        root = self.planted(lambda root: append_line(root, "tabs/tests/StudyTabRecordTest.cpp",
                                                    '#include "outside/wait/Waiting.h"'))
        code, output = run_check(root)
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
