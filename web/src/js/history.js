// The Battle History view: the saved fights grouped by dungeon or boss with filters, orders and row actions, and the personal bests per character and boss.
(function () {
  'use strict';
})();
