// Two players of a saved fight side by side: who is ahead, by how much and why.
(function () {
  'use strict';
})();
