# -*- coding: utf-8 -*-
# The options every module of this collection shares: how kestrumctl is found
# and how long it may wait.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  kestrumctl:
    description: Path of kestrumctl on the device. Default the one on PATH, else C(/usr/local/kestrum/bin/kestrumctl).
    type: path
  timeout:
    description:
      - Seconds one request to the device's hub may take (kestrumctl's C(--timeout)); default
        kestrumctl's own, the hub's time budget and 5 s more.
      - Long changes and tool runs are followed for 1800 s or this, whichever is longer.
    type: int
"""
