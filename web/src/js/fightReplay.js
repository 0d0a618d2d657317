// A saved fight played back from its start or scrubbed to any moment, at a chosen speed.
(function () {
  'use strict';
})();
