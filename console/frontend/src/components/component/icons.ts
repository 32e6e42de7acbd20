/** The icons the shell names in its tables, imported one by one to keep the bundle small. */
import {
  Aim, Connection, Document, Files, Grid, HomeFilled, InfoFilled, Key, Lightning, List, Lock,
  Monitor, Operation, RefreshLeft, Setting, SwitchButton, Timer, Tools, TurnOff, Upload,
} from '@element-plus/icons-vue'
import type { Component } from 'vue'

export const ICONS: Record<string, Component> = {
  Aim, Connection, Document, Files, Grid, HomeFilled, InfoFilled, Key, Lightning, List, Lock,
  Monitor, Operation, RefreshLeft, Setting, SwitchButton, Timer, Tools, TurnOff, Upload,
}
