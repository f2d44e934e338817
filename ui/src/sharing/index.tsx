// The dialogs the connection sidebar opens, bound to this page's sharing client.
import { deviceApi } from '../account/deviceApi';
import { getBridgeToken } from '../account/tokenStore';
import { webServiceRequest } from '../shell/api';
import { ABOUT_PAGE } from '../shell/buildSettings';
import { ShareFileExportDialog } from './ShareFileExportDialog';
import { ShareFileImportDialog } from './ShareFileImportDialog';
import { ShareToUserDialog } from './ShareToUserDialog';
import { SharedInboxDialog } from './SharedInboxDialog';
import { createSharingClient, sharingBaseUrl } from './sharingClient';

// One per page: it holds the flag that the device registered during this run.
const sharingClient = createSharingClient({
  baseUrl: sharingBaseUrl(ABOUT_PAGE),
  request: webServiceRequest,
  getBridgeToken,
  getUserId: deviceApi.getUserId,
});

type WithoutClient<Dialog extends (props: never) => unknown> = Omit<Parameters<Dialog>[0], 'client'>;

export const sharingDialogs = {
  ShareFileExportDialog,
  ShareFileImportDialog,
  ShareToUserDialog: (props: WithoutClient<typeof ShareToUserDialog>) => (
    <ShareToUserDialog {...props} client={sharingClient} />
  ),
  SharedInboxDialog: (props: WithoutClient<typeof SharedInboxDialog>) => (
    <SharedInboxDialog {...props} client={sharingClient} />
  ),
};
