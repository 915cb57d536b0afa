// Offline: the service worker keeps this build's files for visits without the network.
// Without one (a private window, a browser that refuses it) the page works as it always did.
import { life } from './life.js';

export function setUpOffline() {
  try {
    const workers = navigator.serviceWorker;
    if (!workers) return;
    const controlled = !!workers.controller;
    workers.register('service_worker.js').then((registration) => {
      // A new build installed beside the running one takes over while no program runs
      // here yet, and the page loads again from it.
      const offer = () => {
        const waiting = registration.waiting;
        if (waiting && controlled && (life.state === 'loading' || life.state === 'notice')) waiting.postMessage('take-over');
      };
      registration.addEventListener('updatefound', () => {
        const next = registration.installing;
        if (next) next.addEventListener('statechange', () => { if (next.state === 'installed') offer(); });
      });
      offer();
    }, () => {});
    workers.addEventListener('controllerchange', () => { if (controlled) location.reload(); });
  } catch (e) { /* no service workers here */ }
}
