// Shows one embedded view at a time; the position across the picture picks
// it, the first view at the left edge and the last at the right, as in the
// viewer. Until the visitor does anything it sweeps gently to and fro.
"use strict";
(function () {
  const canvas = document.getElementById("hologram");
  const context = canvas.getContext("2d");
  const views = Array.from(document.querySelectorAll("#views img"));
  const last = views.length - 1;
  const sweepSeconds = 8;   // there and back
  const tiltDegrees = 25;   // tilting this far to either side reaches the ends
  let shown = -1;
  let sweeping = true;
  let dragFrom = null;      // { x, position } while a finger drags
  let position = 0.5;       // 0 is the first view, 1 the last

  canvas.style.setProperty("--aspect", canvas.width / canvas.height);

  function show(index) {
    index = Math.max(0, Math.min(last, index));
    if (index === shown || !views[index].complete)
      return;
    context.drawImage(views[index], 0, 0, canvas.width, canvas.height);
    shown = index;
    document.body.dataset.view = views[index].dataset.view;
  }

  function showPosition(p) {
    position = Math.max(0, Math.min(1, p));
    show(Math.round(position * last));
  }

  function interact() {
    sweeping = false;
  }

  function sweep(time) {
    if (!sweeping)
      return;
    showPosition(0.5 - 0.5 * Math.cos((2 * Math.PI * time) / (sweepSeconds * 1000)));
    requestAnimationFrame(sweep);
  }

  function fraction(clientX) {
    const box = canvas.getBoundingClientRect();
    return box.width > 1 ? (clientX - box.left) / (box.width - 1) : 0.5;
  }

  // A mouse or pen picks the view by where it is; a finger drags the picture.
  window.addEventListener("pointermove", function (event) {
    if (event.pointerType === "touch") {
      if (dragFrom === null)
        return;
      const box = canvas.getBoundingClientRect();
      showPosition(dragFrom.position + (event.clientX - dragFrom.x) / Math.max(1, box.width));
      return;
    }
    interact();
    showPosition(fraction(event.clientX));
  });
  canvas.addEventListener("pointerdown", function (event) {
    if (event.pointerType !== "touch")
      return;
    interact();
    dragFrom = { x: event.clientX, position: position };
  });
  const endDrag = function () { dragFrom = null; };
  window.addEventListener("pointerup", endDrag);
  window.addEventListener("pointercancel", endDrag);

  window.addEventListener("keydown", function (event) {
    const step = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
    if (step === 0)
      return;
    interact();
    show(Math.max(0, Math.min(last, shown + step)));
    position = last > 0 ? shown / last : 0.5;
    event.preventDefault();
  });

  // Tilting the phone to the left shows the left views.
  function onTilt(event) {
    const landscape = screen.orientation ? Math.abs(screen.orientation.angle) === 90 : false;
    let degrees = landscape ? event.beta : event.gamma;
    if (degrees === null || degrees === undefined)
      return;
    if (landscape && screen.orientation.angle === -90)
      degrees = -degrees;
    interact();
    showPosition(0.5 + degrees / (2 * tiltDegrees));
  }
  // Where the browser asks the visitor first (iOS), a tap on the button
  // asks; elsewhere the events simply come.
  const button = document.getElementById("tilt");
  const Orientation = window.DeviceOrientationEvent;
  window.addEventListener("deviceorientation", function (event) {
    if (event.gamma !== null && event.gamma !== undefined)
      button.hidden = true;
    onTilt(event);
  });
  if (Orientation && typeof Orientation.requestPermission === "function" && navigator.maxTouchPoints > 0) {
    button.hidden = false;
    button.addEventListener("click", function () {
      Orientation.requestPermission().then(function (answer) {
        if (answer === "granted")
          button.hidden = true;
      }).catch(function () {});
    });
  }

  // The middle view as soon as it is there; the sweep once all are.
  views[Math.round(last / 2)].decode().then(function () {
    if (shown < 0)
      show(Math.round(last / 2));
  }).catch(function () {});
  Promise.all(views.map(function (image) { return image.decode().catch(function () {}); })).then(function () {
    if (sweeping)
      requestAnimationFrame(sweep);
    else
      showPosition(position);
    document.body.dataset.ready = "1";
  });
})();
