// Skill and buff icons for every page: candidate images for a skill code or a buff icon,
// loaded through the page's and the disk's caches, with fallbacks down to a neutral icon.
(function () {
  'use strict';
})();
