#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: history
short_description: Read the Kestrum device's change journal
description:
  - Lists the entries of the device's change journal, newest first, through
    C(kestrumctl --json history) - who changed what, when, and with what outcome.
  - Reads only; never a change.
version_added: "2.0.7"
author: Kestrum Developers
extends_documentation_fragment:
  - kestrum.device.kestrumctl
options:
  plugin:
    description: Only the entries of this plugin (for example C(osrefinement)).
    type: str
  uid:
    description: Only the entries of callers with this user id.
    type: int
  limit:
    description: At most this many entries.
    type: int
    default: 20
  offset:
    description: Leave out this many of the newest entries first (paging).
    type: int
    default: 0
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
"""

EXAMPLES = r"""
- name: The last changes to the device's settings
  kestrum.device.history:
    plugin: osrefinement
    limit: 5
  register: changes
"""

RETURN = r"""
entries:
  description: The journal's entries, newest first.
  returned: always
  type: list
  elements: dict
  contains:
    id:
      description: The entry's number (what M(kestrum.device.undo) takes).
      type: int
    time:
      description: When the change was asked for, in seconds since the epoch.
      type: int
    client:
      description: The caller's name (console, kestrumctl, ansible ...).
      type: str
    uid:
      description: The caller's user id.
      type: int
    plugin:
      description: The plugin that made the change.
      type: str
    action:
      description: What was asked for.
      type: str
    outcome:
      description: done, failed, accepted, running or interrupted.
      type: str
    undone_by:
      description: The entry that took this one back, or null.
      type: int
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrum.device.plugins.module_utils.kestrumctl import (
    Kestrumctl,
    common_argument_spec,
)


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            plugin=dict(type="str"),
            uid=dict(type="int"),
            limit=dict(type="int", default=20),
            offset=dict(type="int", default=0),
        ),
        supports_check_mode=True,
    )
    p = module.params
    if p["limit"] < 1 or p["offset"] < 0:
        module.fail_json(msg="limit must be at least 1 and offset not negative")
    args = ["history", "--limit", str(p["limit"]), "--offset", str(p["offset"])]
    if p["plugin"]:
        args += ["--plugin", p["plugin"]]
    if p["uid"] is not None:
        args += ["--uid", str(p["uid"])]
    entries = Kestrumctl(module).run_or_fail(args) or []
    module.exit_json(changed=False, entries=entries)


if __name__ == "__main__":
    main()
