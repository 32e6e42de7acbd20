/* Blocks the desktop's touch screen gestures while enabled. GNOME Shell adds
 * its swipe gestures to the stage as Clutter gesture actions; this switches
 * them off and gives back exactly the ones it switched off. */
const { Clutter } = imports.gi;

let blocked = [];

function init() {
}

function enable() {
    blocked = global.stage.get_actions().filter(
        action => action instanceof Clutter.GestureAction && action.enabled);
    for (const action of blocked)
        action.enabled = false;
}

function disable() {
    for (const action of blocked)
        action.enabled = true;
    blocked = [];
}
