#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: facts
short_description: The Kestrum device's platform, plugins, versions and settings as facts
description:
  - Sets the fact C(kestrum) with the device's platform and system information, the plugins
    connected to its hub with their versions, the state of every setting of each plugin, and the
    settings snapshot of the device (the document M(kestrum.device.snapshot) applies).
  - Reads only; never a change.
version_added: "2.0.7"
author: Kestrum Developers
extends_documentation_fragment:
  - kestrum.device.kestrumctl
options:
  plugins:
    description: The plugins whose full state listing is read.
    type: list
    elements: str
    default: [osrefinement, lockdown]
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  facts:
    support: full
"""

EXAMPLES = r"""
- name: Learn the device
  kestrum.device.facts:

- name: Keep its settings as a golden snapshot
  ansible.builtin.copy:
    content: "{{ kestrum.snapshot | to_nice_json }}"
    dest: "golden-{{ inventory_hostname }}.json"
  delegate_to: localhost
"""

RETURN = r"""
ansible_facts:
  description: The fact C(kestrum).
  returned: always
  type: complex
  contains:
    kestrum:
      description: The device.
      type: dict
      contains:
        platform:
          description: The snapshot's platform (os, arch, processor).
          type: dict
        system:
          description: The device's system information.
          type: dict
        plugins:
          description: The plugin clients connected to the hub.
          type: list
          elements: str
        versions:
          description: Each plugin's version ("-" when it has none).
          type: dict
        settings:
          description: Per plugin, its full state listing.
          type: dict
        snapshot:
          description: The device's settings snapshot.
          type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrum.device.plugins.module_utils.kestrumctl import (
    Kestrumctl,
    common_argument_spec,
)


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            plugins=dict(type="list", elements="str", default=["osrefinement", "lockdown"]),
        ),
        supports_check_mode=True,
    )
    ctl = Kestrumctl(module)
    status = ctl.run_or_fail(["status"]) or {}
    listed = status.get("plugins") or []
    settings = {}
    for plugin in module.params["plugins"]:
        if plugin in listed:
            settings[plugin] = ctl.run_or_fail(["get", plugin, "all"])
    snapshot = ctl.run_or_fail(["snapshot", "save", "-"]) or {}
    module.exit_json(changed=False, ansible_facts=dict(kestrum=dict(
        platform=snapshot.get("platform", {}),
        system=status.get("system") or {},
        plugins=listed,
        versions=status.get("versions") or {},
        settings=settings,
        snapshot=snapshot,
    )))


if __name__ == "__main__":
    main()
