#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: setting
short_description: Read or change one setting of a Kestrum device
description:
  - Reads the state item I(item) of the plugin I(plugin) through C(kestrumctl --json get).
  - With I(value), sends it as the body of the action I(item) through C(kestrumctl --json set)
    unless the device's state already shows it, and waits for a long change to end.
  - The state counts as showing I(value) when every member of I(value) appears in the state
    item with the same value (objects member by member), either in the state listing itself
    or in its member named I(item). Members the state never shows (a password) make every run
    a change.
  - A change the device refuses fails the task with the device's message.
version_added: "2.0.7"
author: Kestrum Developers
extends_documentation_fragment:
  - kestrum.device.kestrumctl
options:
  plugin:
    description: The plugin that holds the setting, e.g. C(osrefinement) or C(lockdown).
    type: str
    required: true
  item:
    description: The state item to read, which is also the action that changes it (e.g. C(notification)).
    type: str
    required: true
  value:
    description: The request body that sets the item, as the console sends it. Leave out to only read.
    type: dict
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
notes:
  - Runs on the device; with a user other than root, use C(become) or give that user read access to the hub's token.
  - The body reaches kestrumctl on its standard input, never on its command line. A body that carries a
    secret (the automatic logon's password) still appears in Ansible's own output of the task's
    arguments; give such a task C(no_log) true.
"""

EXAMPLES = r"""
- name: Switch off desktop notifications
  kestrum.device.setting:
    plugin: osrefinement
    item: notification
    value:
      state: false

- name: Read the keyboard filter
  kestrum.device.setting:
    plugin: lockdown
    item: keyboardfilter
  register: keyboard

- name: A real-time kernel (a long change; waits for it to end)
  kestrum.device.setting:
    plugin: osrefinement
    item: realtime
    value:
      realtime:
        state: true
        type: standard
    timeout: 1800
"""

RETURN = r"""
state:
  description: The state item after the task (before it in check mode).
  returned: always
  type: dict
  sample: {"notification": {"state": false}}
result:
  description: What the device answered to the change.
  returned: when a change was sent
  type: dict
"""

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrum.device.plugins.module_utils.kestrumctl import (
    Kestrumctl,
    common_argument_spec,
    contains,
    merged,
)


def shown_at(state, item, value):
    """The part of the state listing a body is compared with: the listing itself when
    the body names its members (e.g. {"crashscreen": {...}}), else the item's member."""
    if isinstance(state, dict) and value and set(value) <= set(state):
        return None
    return item


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            plugin=dict(type="str", required=True),
            item=dict(type="str", required=True),
            value=dict(type="dict"),
        ),
        supports_check_mode=True,
    )
    plugin, item, value = module.params["plugin"], module.params["item"], module.params["value"]
    ctl = Kestrumctl(module)
    before = ctl.run_or_fail(["get", plugin, item]) or {}
    if value is None:
        module.exit_json(changed=False, state=before)

    at = shown_at(before, item, value)
    shown = before if at is None else (before.get(item) if isinstance(before, dict) else None)
    # An empty body names nothing to compare: it is always sent.
    if value and contains(value, shown):
        module.exit_json(changed=False, state=before)

    result = dict(changed=True, state=before)
    if module.check_mode:
        after = merged(before, value if at is None else {item: value})
    else:
        result["result"] = ctl.run_or_fail(["set", plugin, item, "@-"], data=json.dumps(value), **result)
        after = ctl.run_or_fail(["get", plugin, item], **result) or {}
        result["state"] = after
    if module._diff:
        result["diff"] = dict(
            before_header="%s %s" % (plugin, item),
            after_header="%s %s" % (plugin, item),
            before=json.dumps(before, indent=2, sort_keys=True) + "\n",
            after=json.dumps(after, indent=2, sort_keys=True) + "\n",
        )
    module.exit_json(**result)


if __name__ == "__main__":
    main()
