// cbe_event.js: kept so that the editor page's script list stays as it is.
//
// Pressing, dragging and nudging elements live in drawing_tools.js alone
// (its kDragThreshold and kNudge); nothing is defined here.
"use strict";
