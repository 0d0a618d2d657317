// The Details view's Buffs section: one row per buff on the chosen player and per debuff on
// the target, drawn as bars over the fight's timeline.
(function () {
  'use strict';
})();
