# The tests import ordel from this source tree (the CTest entry sets
# PYTHONPATH and ORDEL_LIBRARY_DIR) and their oracles from this folder.
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
