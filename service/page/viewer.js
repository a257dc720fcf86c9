// The picture viewer's keys and swipes: left and right arrows (or a swipe) go to the previous
// and next picture, Escape back to the album; the next picture is fetched ahead. The page works
// without this script: every control is a plain link.
(function () {
  "use strict";
  var prev = document.querySelector('a[rel="prev"]');
  var next = document.querySelector('a[rel="next"]');
  var up = document.querySelector('a[rel="up"]');
  function go(link) {
    if (link) window.location.assign(link.href);
  }
  document.addEventListener("keydown", function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || event.defaultPrevented) return;
    var where = { ArrowLeft: prev, ArrowRight: next, Escape: up }[event.key];
    if (!where) return;
    event.preventDefault();
    go(where);
  });
  var startX = 0, startY = 0, tracking = false;
  document.addEventListener("touchstart", function (event) {
    tracking = event.touches.length === 1;
    if (tracking) {
      startX = event.touches[0].clientX;
      startY = event.touches[0].clientY;
    }
  }, { passive: true });
  document.addEventListener("touchend", function (event) {
    if (!tracking || event.changedTouches.length !== 1) return;
    tracking = false;
    var dx = event.changedTouches[0].clientX - startX;
    var dy = event.changedTouches[0].clientY - startY;
    if (Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(dy)) go(dx < 0 ? next : prev);
  }, { passive: true });
  if (next && next.getAttribute("data-picture")) {
    var ahead = new Image();
    ahead.decoding = "async";
    ahead.src = next.getAttribute("data-picture");
  }
})();
