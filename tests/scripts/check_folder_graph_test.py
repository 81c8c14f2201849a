#!/usr/bin/env python3
"""The folder check on small trees in a temporary folder: a clean tree passes, and each upward use
(include, forward declaration, library or test link line) fails with a line naming it.

  check_folder_graph_test.py <path of scripts/check-folder-graph>
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None

# platform <- logging <- app <- tool, one test folder per library.
BASE = {
    "scripts/folder-layers": "platform:\nlogging: platform\napp: *\ntool: *\n",
    "src/platform/CMakeLists.txt": "kestrava_library(kestrava_platform DEPS Threads::Threads)\n",
    "src/platform/Clock.h": "#pragma once\nnamespace kestrava::platform { class Clock {}; }\n",
    "src/logging/CMakeLists.txt": "kestrava_library(kestrava_logging DEPS kestrava_platform)\n",
    "src/logging/Logger.h": ('#pragma once\n#include "platform/Clock.h"\n'
                             "namespace kestrava::logging {\nclass Logger { friend class Controller; };\n}\n"),
    "src/app/CMakeLists.txt": "kestrava_library(kestrava_app DEPS kestrava_logging kestrava_platform)\n",
    "src/app/Controller.h": ('#pragma once\n#include "logging/Logger.h"\n#include "platform/Clock.h"\n'
                             "namespace kestrava::logging { class Logger; }\n"
                             "namespace kestrava::app { class Controller {}; }\n"),
    "src/tool/main.cpp": '#include "app/Controller.h"\nint main() {}\n',
    "tests/CMakeLists.txt": "add_subdirectory(logging)\n",
    "tests/logging/CMakeLists.txt": "kestrava_test(logging_tests UNITY LIBS kestrava_logging THREADS Logger.*)\n",
    "tests/app/CMakeLists.txt": ("add_library(app_helper STATIC Helper.cpp)\n"
                                 "target_link_libraries(app_helper PUBLIC kestrava_app)\n"
                                 "kestrava_test(app_tests LIBS app_helper kestrava_logging)\n"),
}

UPWARD_DECLARATION = "namespace kestrava::app { class Controller; }\n"

CASES = [
    # name, files changed from BASE (None removes one), a line the check must print (None: passes)
    ("clean tree", {}, None),
    ("lower forward declaration", {"src/logging/Extra.h": "namespace kestrava::platform { class Clock; }\n"}, None),
    ("test link line upward",
     {"tests/logging/CMakeLists.txt": "kestrava_test(logging_tests UNITY LIBS kestrava_logging kestrava_app)\n"},
     "tests/logging/ may not link kestrava_app"),
    ("test link line upward through a helper library",
     {"tests/logging/CMakeLists.txt": ("add_library(logging_helper STATIC H.cpp)\n"
                                       "target_link_libraries(logging_helper PUBLIC kestrava_app)\n"
                                       "kestrava_test(logging_tests LIBS logging_helper)\n")},
     "tests/logging/ may not link kestrava_app"),
    ("forward declaration upward", {"src/logging/Config.h": UPWARD_DECLARATION},
     "logging/ may not name app/ (logging/Config.h: forward declaration of kestrava::app::Controller)"),
    ("nested forward declaration upward",
     {"src/logging/Config.h": "namespace kestrava {\nnamespace app {\ntemplate <class T> struct Slot;\n}\n}\n"},
     "logging/ may not name app/"),
    ("forward declaration in a comment", {"src/logging/Config.h": "// " + UPWARD_DECLARATION}, None),
    ("include upward", {"src/platform/Clock.h": '#pragma once\n#include "logging/Logger.h"\n'},
     "platform/ may not use logging/"),
    ("link line upward", {"src/platform/CMakeLists.txt": "kestrava_library(kestrava_platform DEPS kestrava_app)\n"},
     "kestrava_platform links kestrava_app: platform/ may not use app/"),
    ("library includes the tool", {"src/app/Run.cpp": '#include "tool/Commands.h"\n', "src/tool/Commands.h": ""},
     "app/ may not use tool/"),
    ("app names the tool", {"src/app/Run.cpp": "namespace kestrava::tool { class Command; }\n"},
     "app/ may not name tool/"),
    ("folder without a row", {"scripts/folder-layers": "platform:\nlogging: platform\ntool: *\n"},
     "app/ has no row in the layer table"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            if text is None:
                continue
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class FolderGraphCheck(unittest.TestCase):
    def test_cases(self):
        for name, change, expected in CASES:
            with self.subTest(name):
                code, output = run({**BASE, **change})
                if expected is None:
                    self.assertEqual(code, 0, output)
                else:
                    self.assertEqual(code, 1, output)
                    self.assertIn(expected, output)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
