#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: snapshot
short_description: Bring a Kestrum device to the settings of a snapshot
description:
  - Applies a settings snapshot (the document C(kestrumctl snapshot save) writes) through
    C(kestrumctl --json snapshot apply), and reports per setting what changed.
  - Compares first (C(--dry-run)); a device that already has every setting reports no change.
  - Fails when the device does not offer a setting of the snapshot, or refuses one; the settings
    before it stay applied, and those that need a restart are skipped after a failure.
  - Never restarts the device itself. When a setting takes effect after a restart, the result
    has I(reboot_required) true; restart with M(ansible.builtin.reboot).
version_added: "2.0.7"
author: Kestrum Developers
extends_documentation_fragment:
  - kestrum.device.kestrumctl
options:
  src:
    description: Path of the snapshot file on the device. Exactly one of I(src) and I(content).
    type: path
  content:
    description: The snapshot document itself, e.g. from a variable or C(lookup('file', ...) | from_json).
    type: dict
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
seealso:
  - module: kestrum.device.facts
  - module: ansible.builtin.reboot
"""

EXAMPLES = r"""
- name: Provision from the golden snapshot
  kestrum.device.snapshot:
    content: "{{ lookup('ansible.builtin.file', 'golden.json') | from_json }}"
  register: provisioned

- name: Restart when a setting needs it
  ansible.builtin.reboot:
  when: provisioned.reboot_required
"""

RETURN = r"""
items:
  description: One entry per setting of the snapshot, in the order they are applied.
  returned: always
  type: list
  elements: dict
  contains:
    setting:
      description: The setting's key, e.g. C(osrefinement.notification).
      type: str
    device:
      description: The device's value before the task (null when not offered).
      type: raw
    snapshot:
      description: The snapshot's value.
      type: raw
    outcome:
      description: C(unchanged), C(change) (check mode), C(applied), or what went wrong.
      type: str
    needs_restart:
      description: Whether the setting takes effect after a restart.
      type: bool
changed_settings:
  description: The keys of the settings that changed (or would change in check mode).
  returned: always
  type: list
  elements: str
reboot_required:
  description: Whether a setting that changed takes effect after a restart.
  returned: always
  type: bool
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrum.device.plugins.module_utils.kestrumctl import (
    EXIT_REFUSED,
    Kestrumctl,
    KestrumctlError,
    common_argument_spec,
)

def apply(ctl, path, dry_run):
    """kestrumctl's report, also when it ended with 1 (a setting refused)."""
    args = ["snapshot", "apply", path] + (["--dry-run"] if dry_run else [])
    try:
        return ctl.run(args, accept=(0, EXIT_REFUSED)) or {}
    except KestrumctlError as e:
        ctl.fail(e)


def problems(report):
    return [i for i in report.get("items", []) if i.get("outcome") not in ("unchanged", "change", "applied")]


def diff_of(items):
    before = dict((i["setting"], i.get("device")) for i in items)
    after = dict((i["setting"], i.get("snapshot")) for i in items)
    return dict(before=json.dumps(before, indent=2, sort_keys=True) + "\n",
                after=json.dumps(after, indent=2, sort_keys=True) + "\n")


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            src=dict(type="path"),
            content=dict(type="dict"),
        ),
        mutually_exclusive=[("src", "content")],
        required_one_of=[("src", "content")],
        supports_check_mode=True,
    )
    ctl = Kestrumctl(module)
    path = module.params["src"]
    temp = None
    if path is None:
        fd, temp = tempfile.mkstemp(prefix="kestrum-snapshot-", suffix=".json", dir=module.tmpdir)
        with os.fdopen(fd, "w") as f:
            json.dump(module.params["content"], f)
        path = temp
    elif not os.path.isfile(path):
        module.fail_json(msg="no snapshot file %s on the device" % path)
    try:
        plan = apply(ctl, path, dry_run=True)
        to_change = [i for i in plan.get("items", []) if i.get("outcome") == "change"]
        wrong = problems(plan)
        result = dict(changed=False, items=plan.get("items", []),
                      changed_settings=[i["setting"] for i in to_change],
                      reboot_required=False)
        if wrong:
            module.fail_json(msg="the device cannot take every setting of the snapshot: " +
                             "; ".join("%s: %s" % (i["setting"], i["outcome"]) for i in wrong), **result)
        if to_change:
            result["changed"] = True
            result["reboot_required"] = any(i.get("needs_restart") for i in to_change)
            if module._diff:
                result["diff"] = diff_of(to_change)
            if not module.check_mode:
                done = apply(ctl, path, dry_run=False)
                result["items"] = done.get("items", [])
                result["reboot_required"] = bool(done.get("restart_needed"))
                wrong = problems(done)
                if wrong:
                    module.fail_json(msg="the device refused: " +
                                     "; ".join("%s: %s" % (i["setting"], i["outcome"]) for i in wrong), **result)
        module.exit_json(**result)
    finally:
        if temp:
            os.unlink(temp)


if __name__ == "__main__":
    main()
