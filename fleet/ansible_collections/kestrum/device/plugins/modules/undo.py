#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: undo
short_description: Take one change on the Kestrum device back
description:
  - Undoes one entry of the device's change journal through C(kestrumctl --json undo).
    Every file it changed is put back as it was, and what makes them take effect runs.
  - An entry already undone is left alone (no change), so a play may run it again.
  - The device refuses when a file the entry changed has been changed since; the task then
    fails with the files it names, unless I(force) is set.
  - When the undone change needs a restart, C(reboot_required) is true; restart with
    M(ansible.builtin.reboot).
version_added: "2.0.7"
author: Kestrum Developers
extends_documentation_fragment:
  - kestrum.device.kestrumctl
options:
  entry:
    description: The journal entry to take back (the C(id) of M(kestrum.device.history)).
    type: int
    required: true
  force:
    description: Put the files back even when they changed since the entry.
    type: bool
    default: false
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
"""

EXAMPLES = r"""
- name: The last change
  kestrum.device.history:
    limit: 1
  register: last

- name: Take it back
  kestrum.device.undo:
    entry: "{{ last.entries[0].id }}"
  register: undone

- name: Restart when the undone change needs it
  ansible.builtin.reboot:
  when: undone.reboot_required
"""

RETURN = r"""
undo_entry:
  description: The journal entry of the undo itself (null in check mode or when nothing was done).
  returned: always
  type: int
restored:
  description: The files put back.
  returned: changed
  type: list
  elements: str
followups:
  description: The commands run so that the restored files take effect.
  returned: changed
  type: list
  elements: str
reboot_required:
  description: Whether the device must restart for the undo to take effect.
  returned: always
  type: bool
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrum.device.plugins.module_utils.kestrumctl import (
    Kestrumctl,
    common_argument_spec,
)


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            entry=dict(type="int", required=True),
            force=dict(type="bool", default=False),
        ),
        supports_check_mode=True,
    )
    entry = module.params["entry"]
    if entry < 1:
        module.fail_json(msg="entry must be a journal entry number (1 or more)")
    ctl = Kestrumctl(module)
    shown = (ctl.run_or_fail(["show", str(entry)]) or {}).get("entry") or {}
    if shown.get("undone_by") is not None:
        module.exit_json(changed=False, undo_entry=shown["undone_by"], reboot_required=False,
                         msg="entry %d was undone already (by entry %d)" % (entry, shown["undone_by"]))
    if module.check_mode:
        module.exit_json(changed=True, undo_entry=None, reboot_required=False)
    args = ["undo", str(entry)] + (["--force"] if module.params["force"] else [])
    result = ctl.run_or_fail(args) or {}
    module.exit_json(changed=True, undo_entry=result.get("entry"), restored=result.get("restored", []),
                     followups=result.get("followups", []),
                     reboot_required=bool(result.get("restart_needed", False)))


if __name__ == "__main__":
    main()
