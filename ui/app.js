"use strict";
window.corvane.invoke("load_config").then((config) => {
  document.getElementById("app").textContent = "Corvane Updater";
});
