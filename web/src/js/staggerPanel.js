// The Details view's Stagger section: each stagger window of the fight with who wore the
// gauge down, by how much and with which skills.
(function () {
  'use strict';
})();
