#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: tool
short_description: Run a Toolbench tool on a Kestrum device and wait for its result
description:
  - Starts the Toolbench tool I(category)/I(tool) with I(params) through
    C(kestrumctl --json tool ... run --wait) and returns its outcome and the name of its log archive.
  - A run is a change every time; in check mode nothing runs.
  - A run whose result is C(failed) fails the task unless I(fail_on_failure) is false.
  - With I(fetch_to), the run's log archive is also copied to that folder on the device, ready
    for M(ansible.builtin.fetch).
version_added: "2.0.7"
author: Kestrum Developers
extends_documentation_fragment:
  - kestrum.device.kestrumctl
options:
  category:
    description: The tool's category, e.g. C(stress), C(generic), C(power), C(sequence).
    type: str
    required: true
  tool:
    description: The tool, e.g. C(cpu_stress).
    type: str
    required: true
  params:
    description: The run's parameters, as the Toolbench page sends them.
    type: dict
    default: {}
  wait:
    description: Wait until the run has ended. Without waiting the outcome is not known yet.
    type: bool
    default: true
  fail_on_failure:
    description: Fail the task when the run's result is C(failed).
    type: bool
    default: true
  fetch_to:
    description: A folder on the device to copy the run's log archive into.
    type: path
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
"""

EXAMPLES = r"""
- name: Two minutes of CPU stress
  kestrum.device.tool:
    category: stress
    tool: cpu_stress
    params:
      cpu_count: 2
      duration: 2
  register: stress

- name: Bring its log home
  ansible.builtin.fetch:
    src: "{{ stress.log_archive }}"
    dest: "logs/{{ inventory_hostname }}/"
    flat: true
  when: stress.log_archive
"""

RETURN = r"""
outcome:
  description: The run's result (C(passed), C(failed)), or its state when it has none.
  returned: always
  type: str
  sample: passed
log_archive:
  description: Path of the run's log archive on the device (empty when the tool keeps none).
  returned: always
  type: str
fetched:
  description: Path of the copy made in I(fetch_to).
  returned: when fetch_to is given and the run has an archive
  type: str
state:
  description: The tool's state after the run, as the device reports it.
  returned: always
  type: dict
"""

import json
import os
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrum.device.plugins.module_utils.kestrumctl import (
    EXIT_REFUSED,
    Kestrumctl,
    KestrumctlError,
    common_argument_spec,
)


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            category=dict(type="str", required=True),
            tool=dict(type="str", required=True),
            params=dict(type="dict", default={}),
            wait=dict(type="bool", default=True),
            fail_on_failure=dict(type="bool", default=True),
            fetch_to=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    p = module.params
    if module.check_mode:
        module.exit_json(changed=True, outcome="not run (check mode)", log_archive="", state={})
    ctl = Kestrumctl(module)
    args = ["tool", p["category"], p["tool"], "run", "@-"] + (["--wait"] if p["wait"] else [])
    try:
        state = ctl.run(args, data=json.dumps(p["params"]), accept=(0, EXIT_REFUSED)) or {}
    except KestrumctlError as e:
        ctl.fail(e, changed=False)
    if not isinstance(state, dict):
        state = {}
    outcome = state.get("result") if state.get("result") not in (None, "none") else state.get("state", "")
    archive = state.get("log_archive") or ""
    result = dict(changed=True, outcome=outcome, log_archive=archive, state=state)
    # A refusal to start carries the device's message and no run.
    if state.get("status") not in (None, 200) and state.get("message"):
        module.fail_json(msg="refused by the device: %s" % state["message"], **dict(result, changed=False))
    if p["fetch_to"] and archive:
        if not os.path.isfile(archive):
            module.fail_json(msg="the run's log archive %s is missing" % archive, **result)
        os.makedirs(p["fetch_to"], exist_ok=True)
        result["fetched"] = os.path.join(p["fetch_to"], os.path.basename(archive))
        shutil.copyfile(archive, result["fetched"])
    if outcome == "failed" and p["fail_on_failure"]:
        module.fail_json(msg="%s/%s failed: %s" % (p["category"], p["tool"], state.get("message", "")), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
