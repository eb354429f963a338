// A frame of the page_api_package case: the page API package in a frame,
// which the host gives no page API.
import { isHost } from './page-api.js';

parent.postMessage({ pageApiFrameIsHost: isHost() }, '*');
